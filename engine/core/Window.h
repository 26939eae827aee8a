#pragma once

#include "core/Event.h"
#include "core/EventEmitter.h"
#include "core/Monitor.h"

#include <GLFW/glfw3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor::Core {

// The one application window, made without a client API for Vulkan to draw into. GLFW keeps this
// object's address as the window's user pointer, so it lives on the heap and is never copied or moved.
class Window {
public:
    Window(int width, int height, const std::string& title);
    Window(const Monitor& monitor, const std::string& title);
    ~Window();

    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void processEvents();

    static std::vector<Monitor> getMonitorInfo();
    // The monitor of that exact name, else the first one; throws when no monitor is connected.
    static Monitor getMonitor(const std::string& name);

    static void closeCallback(GLFWwindow* window);
    static void keyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);

    EventEmitter<Event> closeEvents;
    EventEmitter<KeyboardEvent> keyEvents;
    GLFWwindow* handle = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    // Read once at creation: the window cannot be resized, so this is the size the system renders at.
    int32_t framebufferWidth = 0;
    int32_t framebufferHeight = 0;
    std::string title;

private:
    void installCallbacks();
};

} // namespace Vantor::Core
