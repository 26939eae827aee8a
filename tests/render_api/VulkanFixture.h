#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "render_api/Device.h"
#include "render_api/Instance.h"

struct GLFWwindow;

// The first of the devices, made with a window surface, one of whose queue families draws and presents to
// that surface; throws when there is none. A GPU may be unable to present to a virtual X server (Mesa's
// drivers need DRI3, which Xvfb lacks), so tests that present cannot take the device the system prefers.
Vantor::RenderAPI::Device* firstPresentingDevice(const std::vector<Vantor::RenderAPI::Device*>& devices);

// What the engine's bring-up makes before the swapchain: a hidden window with its surface, the instance,
// one Device per physical device and one of them created with the engine's device extensions. The
// system's own choice rejects CPU devices, so this takes the first device that can draw and present to
// the window. Everything is released in reverse order; GLFW is terminated last.
class VulkanContext {
public:
    explicit VulkanContext(int width = 64, int height = 64);
    ~VulkanContext();

    VulkanContext(const VulkanContext&) = delete;
    VulkanContext& operator=(const VulkanContext&) = delete;

    // "VK_KHR_swapchain" and "VK_KHR_shader_non_semantic_info", as the engine asks for them.
    static std::vector<std::string> deviceExtensions();

    GLFWwindow* window = nullptr;
    Vantor::RenderAPI::Instance* instance = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    std::vector<Vantor::RenderAPI::Device*> devices;
    // One of devices, created; destroyed and deleted with the others.
    Vantor::RenderAPI::Device* device = nullptr;

private:
    void release();
};

// A fresh VulkanContext for every test.
class VulkanTest : public ::testing::Test {
protected:
    void SetUp() override { vulkan = std::make_unique<VulkanContext>(); }
    void TearDown() override { vulkan.reset(); }

    Vantor::RenderAPI::Device& device() { return *vulkan->device; }

    std::unique_ptr<VulkanContext> vulkan;
};
