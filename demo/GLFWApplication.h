#pragma once

// Before GLFW, which declares its window-surface call only when it sees Vulkan.
#include <vulkan/vulkan.h>

#include "FrameUniforms.h"

#include "core/Monitor.h"
#include "core/Window.h"
#include "render_api/Image.h"
#include "render_api/UniformBuffer.h"

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vantor::RenderAPI {
class Device;
class Frame;
class Framebuffer;
class Instance;
class PipelineResourcePool;
class PipelineResourceSet;
class RenderPass;
class Renderer;
class Swapchain;
} // namespace Vantor::RenderAPI

// Owns the window and the engine stack behind it, brought up in one fixed order and taken down in
// another; a derived class supplies the per-frame update.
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
    // Returns once the GPU has finished everything submitted; the first step of any teardown.
    void waitForDeviceIdle() const;

    Vantor::Core::Window* window = nullptr;

    VkSurfaceKHR surface = VK_NULL_HANDLE;
    Vantor::RenderAPI::Instance* instance = nullptr;
    std::vector<Vantor::RenderAPI::Device*> devices;
    Vantor::RenderAPI::Device* device = nullptr;
    Vantor::RenderAPI::Swapchain* swapchain = nullptr;
    Vantor::RenderAPI::Image depthImage{};
    std::vector<Vantor::RenderAPI::Framebuffer*> framebuffers;
    Vantor::RenderAPI::RenderPass* renderPass = nullptr;
    std::array<Vantor::RenderAPI::Frame*, 2> frames{};
    std::shared_ptr<Vantor::RenderAPI::UniformBuffer<FrameUniforms>> frameUniforms;
    Vantor::RenderAPI::PipelineResourcePool* resourcePool = nullptr;
    VkDescriptorSetLayout frameSetLayout = VK_NULL_HANDLE;
    std::shared_ptr<Vantor::RenderAPI::PipelineResourceSet> frameResources;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout textureSetLayout = VK_NULL_HANDLE;
    VkPipelineLayout texturedPipelineLayout = VK_NULL_HANDLE;
    Vantor::RenderAPI::Renderer* renderer = nullptr;

private:
    // Tears down whatever exists, from a complete stack or from one a failed constructor left.
    void release();
    void bringUp(const std::function<Vantor::Core::Window*()>& createWindow);
};

namespace GLFWApplicationDetail {
// The only device, unchecked; among several, the first suitable discrete one, else the first suitable one.
// Throws "No suitable device found!" when several exist and none is suitable.
Vantor::RenderAPI::Device* chooseDevice(const std::vector<Vantor::RenderAPI::Device*>& devices,
                                        std::vector<std::string>* extensions);

// The surface format the swapchain is configured with: the first of the acceptable formats the surface
// offers, else the first acceptable one all the same.
VkSurfaceFormatKHR findAcceptableSurfaceFormat(const Vantor::RenderAPI::Swapchain& swapchain);
} // namespace GLFWApplicationDetail
