/*
 * Creates the GLFW window the demo renders into, reads monitor information, and turns GLFW's close
 * and key callbacks into events on the Window's emitters. Each constructor sets hints for a window
 * with no client API that cannot be resized, stores the Window in the handle's user pointer, and
 * only then installs the callbacks, which recover the Window from that pointer. The destructor
 * destroys the window and also terminates GLFW.
 */
#include "core/Window.h"

#include <stdexcept>

namespace Vantor::Core {

namespace {

void setWindowHints() {
    // No OpenGL context is made; the window is used for a Vulkan surface.
    glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
    // A window that cannot be resized keeps the framebufferWidth and framebufferHeight that are
    // read only once, at construction.
    glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
}

GLFWwindow* createOrThrow(int width, int height, const std::string& title, GLFWmonitor* monitor) {
    GLFWwindow* handle = glfwCreateWindow(width, height, title.c_str(), monitor, nullptr);
    if (handle == nullptr) {
        throw std::runtime_error("Failed to create window!");
    }
    return handle;
}

} // namespace

Window::Window(int width, int height, const std::string& title) : width(width), height(height), title(title) {
    setWindowHints();
    handle = createOrThrow(width, height, title, nullptr);
    // The framebuffer size in pixels can differ from the requested size in screen coordinates.
    glfwGetFramebufferSize(handle, &framebufferWidth, &framebufferHeight);
    glfwSetWindowUserPointer(handle, this);
    installCallbacks();
}

Window::Window(const Monitor& monitor, const std::string& title)
    : width(monitor.currentMode.width), height(monitor.currentMode.height), title(title) {
    setWindowHints();
    // Passing the monitor's handle makes the window full screen at that monitor's current mode.
    handle = createOrThrow(width, height, title, monitor.handle);
    glfwGetFramebufferSize(handle, &framebufferWidth, &framebufferHeight);
    glfwSetWindowPos(handle, 0, 0);
    glfwSetWindowUserPointer(handle, this);
    // GLFW hides the cursor and holds the pointer only for the window that has the focus, and gives a
    // full-screen window none of its own: with no window manager to give it, the cursor would stay.
    glfwFocusWindow(handle);
    glfwSetInputMode(handle, GLFW_CURSOR, GLFW_CURSOR_DISABLED);
    installCallbacks();
}

Window::~Window() {
    if (handle != nullptr) {
        glfwDestroyWindow(handle);
    }
    // GLFW is terminated as well, so any later window needs glfwInit called again first.
    glfwTerminate();
}

void Window::installCallbacks() {
    glfwSetWindowCloseCallback(handle, Window::closeCallback);
    glfwSetKeyCallback(handle, Window::keyCallback);
}

void Window::processEvents() {
    if (handle != nullptr) {
        glfwPollEvents();
    }
}

std::vector<Monitor> Window::getMonitorInfo() {
    std::vector<Monitor> result;
    int count = 0;
    GLFWmonitor** monitors = glfwGetMonitors(&count);
    for (int i = 0; i < count; ++i) {
        Monitor record;
        record.handle = monitors[i];
        record.name = glfwGetMonitorName(monitors[i]);
        glfwGetMonitorPhysicalSize(monitors[i], &record.widthMM, &record.heightMM);
        // A monitor whose current mode cannot be read keeps a zeroed currentMode.
        if (const GLFWvidmode* current = glfwGetVideoMode(monitors[i])) {
            record.currentMode = *current;
        }
        int modeCount = 0;
        const GLFWvidmode* modes = glfwGetVideoModes(monitors[i], &modeCount);
        if (modes != nullptr) {
            record.modes.assign(modes, modes + modeCount);
        }
        result.push_back(record);
    }
    return result;
}

// An unknown name falls back to the first monitor in GLFW's list, which GLFW makes the primary
// one.
Monitor Window::getMonitor(const std::string& name) {
    std::vector<Monitor> monitors = getMonitorInfo();
    if (monitors.empty()) {
        throw std::runtime_error("No monitor connected!");
    }
    for (const Monitor& monitor : monitors) {
        if (monitor.name == name) {
            return monitor;
        }
    }
    return monitors.front();
}

void Window::closeCallback(GLFWwindow* window) {
    Event event;
    event.timestamp = Event::now();
    // The user pointer is set before installCallbacks, so it is in place by the time any callback
    // runs.
    auto* self = static_cast<Window*>(glfwGetWindowUserPointer(window));
    self->closeEvents.emit(event);
}

void Window::keyCallback(GLFWwindow* window, int key, int scancode, int action, int mods) {
    KeyboardEvent event;
    event.timestamp = Event::now();
    event.key = key;
    event.scancode = scancode;
    event.action = action;
    event.mods = mods;
    auto* self = static_cast<Window*>(glfwGetWindowUserPointer(window));
    // The emitter runs the listeners on a copy and then appends it to keyEvents' history, so the
    // history grows by one for each key action.
    self->keyEvents.emit(event);
}

} // namespace Vantor::Core
