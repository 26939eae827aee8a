/*
 * Sets up GLFW, a hidden non-resizable window without a client API, an instance and its surface,
 * one Device per physical device, and one chosen device created with the engine's extensions. The
 * constructor makes these in that order. Any throw after glfwInit goes through release(), which
 * tears them down in reverse and skips whatever was never made.
 */
#include "VulkanFixture.h"

#include <stdexcept>

#include <GLFW/glfw3.h>

using Vantor::RenderAPI::Device;
using Vantor::RenderAPI::Instance;

Device* firstPresentingDevice(const std::vector<Device*>& devices) {
    for (Device* candidate : devices) {
        // presentSupport is read only where its index exists, so a shorter list counts as no
        // presenting.
        for (size_t i = 0; i < candidate->queueFamilies.size(); ++i) {
            if ((candidate->queueFamilies[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0 &&
                i < candidate->presentSupport.size() && candidate->presentSupport[i] == VK_TRUE) {
                return candidate;
            }
        }
    }
    throw std::runtime_error("no Vulkan device can draw and present to a window");
}

VulkanContext::VulkanContext(int width, int height) {
    if (glfwInit() != GLFW_TRUE) {
        throw std::runtime_error("glfwInit failed (no X server? run under xvfb-run)");
    }
    try {
        glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
        glfwWindowHint(GLFW_RESIZABLE, GLFW_FALSE);
        glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
        window = glfwCreateWindow(width, height, "test", nullptr, nullptr);
        if (window == nullptr) {
            throw std::runtime_error("glfwCreateWindow failed");
        }
        instance = new Instance(false);
        if (glfwCreateWindowSurface(instance->instance, window, nullptr, &surface) != VK_SUCCESS) {
            throw std::runtime_error("Failed to create window surface!");
        }
        instance->enumerateDevices(surface, devices);
        device = firstPresentingDevice(devices);
        std::vector<std::string> extensions = deviceExtensions();
        device->create(&extensions);
    } catch (...) {
        release();
        throw;
    }
}

VulkanContext::~VulkanContext() {
    release();
}

void VulkanContext::release() {
    // device is one of devices, so it is destroyed first, then deleted with the rest.
    if (device != nullptr) {
        device->destroy();
        device = nullptr;
    }
    for (Device* each : devices) {
        delete each;
    }
    devices.clear();
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(instance->instance, surface, nullptr);
        surface = VK_NULL_HANDLE;
    }
    delete instance;
    instance = nullptr;
    if (window != nullptr) {
        glfwDestroyWindow(window);
        window = nullptr;
    }
    glfwTerminate();
}

std::vector<std::string> VulkanContext::deviceExtensions() {
    return {"VK_KHR_swapchain", "VK_KHR_shader_non_semantic_info"};
}
