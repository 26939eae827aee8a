#pragma once

#include "GLFWApplication.h"

class DemoApp : public GLFWApplication {
public:
    using GLFWApplication::GLFWApplication;
    ~DemoApp() override = default;

    void init();
    void update() override;
    void shutdown();

    // Escape closes the window; every other key event is ignored.
    static void keyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);
};
