// Vulkan before GLFW, so that GLFW declares its surface function.
#include <vulkan/vulkan.h>

#include "WindowFixture.h"

#include "VulkanFixture.h"

#include <GLFW/glfw3.h>

#include <stdexcept>

// Last: the X11 headers define names such as None and Status as macros.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace TestSupport {

using namespace Vantor::RenderAPI;

WindowContext::WindowContext(int width, int height, bool visible) {
    if (glfwInit() != GLFW_TRUE) {
        throw std::runtime_error("glfwInit failed: is an X server running?");
    }
    window = std::make_unique<Vantor::Core::Window>(width, height, "test");
    if (!visible) {
        glfwHideWindow(window->handle);
    } else {
        // Until its first picture arrives a new window shows what the screen held there, often an earlier
        // test's picture; black instead, so that a test that waits for its own picture finds only that.
        Display* display = glfwGetX11Display();
        const ::Window handle = glfwGetX11Window(window->handle);
        XSetWindowBackground(display, handle, BlackPixel(display, DefaultScreen(display)));
        XClearWindow(display, handle);
        XSync(display, False);
    }
    instance = std::make_unique<Instance>(true);
    if (glfwCreateWindowSurface(instance->instance, window->handle, nullptr, &surface) != VK_SUCCESS) {
        throw std::runtime_error("Failed to create window surface!");
    }
    instance->enumerateDevices(surface, devices);
    device = firstPresentingDevice(devices);
    std::vector<std::string> extensions{"VK_KHR_swapchain"};
    device->create(&extensions);
}

WindowContext::~WindowContext() {
    if (device != nullptr && device->device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device->device);
        device->destroy();
    }
    for (Device* each : devices) {
        delete each;
    }
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(instance->instance, surface, nullptr);
    }
    instance.reset();
    window.reset();
}

} // namespace TestSupport
