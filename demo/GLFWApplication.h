#pragma once

#include "core/Monitor.h"
#include "core/Window.h"

#include <string>
#include <vector>

namespace Vantor::RenderAPI {
class Device;
}

// Owns the window and the engine stack behind it; a derived class supplies the per-frame update.
class GLFWApplication {
public:
    GLFWApplication(const Vantor::Core::Monitor& monitor, const std::string& title);
    GLFWApplication(int width, int height, const std::string& title);
    virtual ~GLFWApplication();

    GLFWApplication(const GLFWApplication&) = delete;
    GLFWApplication& operator=(const GLFWApplication&) = delete;

    virtual void update() = 0;

    // Polls events and updates until the window is asked to close, then waits for the frames in flight.
    void run();

    void initVantor();
    void destroyVantor();
    Vantor::RenderAPI::Device* selectDevice(std::vector<std::string>* extensions);

protected:
    Vantor::Core::Window* window = nullptr;
};
