#pragma once

#include "render_api/RenderCommand.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Vantor::RenderAPI {

class Device;
class Framebuffer;
class PipelineResourceSet;
class RenderPass;
class Swapchain;

// One frame in flight: the commands queued for it, its command buffers, and the semaphore and fence
// that order its work against the swapchain and the CPU. The render-finished semaphores are the
// swapchain's, one per image.
class Frame {
public:
    // The render passes must be configured already.
    Frame(Device& device, const std::vector<RenderPass*>& renderPasses,
          std::shared_ptr<PipelineResourceSet> resourceSet);
    // Does not wait for the GPU: the owner makes sure the device is idle.
    ~Frame();

    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    // Throws std::out_of_range, appending nothing, for a pass or subpass beyond the lists.
    void add(uint32_t pass, uint32_t subpass, const RenderCommand& command);
    // Waits for this frame's previous submission, then records, submits and presents the queued commands
    // into the framebuffer of the acquired image, and empties the lists. When the surface yields no image
    // the frame is dropped (lists emptied, nothing submitted) and the fence stays signalled, so the loop
    // goes on. Throws std::out_of_range before waiting when there is no render pass or fewer framebuffers
    // than swapchain images.
    void draw(std::vector<Framebuffer*>& framebuffers, Swapchain& swapchain, VkQueue queue);
    // Blocks until the last submission has completed, then resets the primary command buffer. The fence
    // stays signalled, so that drawing the frame again does not wait for ever.
    void waitUntilDrawn();
    void beginRenderPass(uint32_t pass, Framebuffer& framebuffer) const;
    void endRenderPass() const;
    void clearCommandQueues();

    Device* device = nullptr;
    std::vector<RenderPass*> renderPasses;
    // Held only to keep the frame resource set alive as long as the frame.
    std::shared_ptr<PipelineResourceSet> resourceSet;
    std::vector<std::vector<std::vector<RenderCommand>>> commandQueues;
    VkCommandBuffer primaryCommandBuffer = VK_NULL_HANDLE;
    std::vector<VkCommandBuffer> secondaryCommandBuffers;
    VkSemaphore imageAvailable = VK_NULL_HANDLE;
    VkFence inFlight = VK_NULL_HANDLE;

private:
    VkFence createFence() const;
    void release();
};

} // namespace Vantor::RenderAPI
