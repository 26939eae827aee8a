#pragma once

#include "render_api/RenderCommand.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace Vantor::RenderAPI {

class Device;
class Framebuffer;

// The engine's render pass with one subpass. Attachment k is image k and clear value k of every
// framebuffer made for it: 0 the presented swapchain image (the resolve target when multisampled),
// 1 the depth image, 2 the multisampled colour image.
class RenderPass {
public:
    explicit RenderPass(Device& device);
    virtual ~RenderPass();

    RenderPass(const RenderPass&) = delete;
    RenderPass& operator=(const RenderPass&) = delete;

    // Single-sample form from {colour format, depth format}; throws std::invalid_argument for fewer
    // than two formats.
    virtual void configure(const std::vector<VkFormat>& formats);
    void configureMultisample(VkFormat colorFormat, VkFormat depthFormat, VkSampleCountFlagBits samples);
    // Replaces the held render pass with one of the caller's description.
    VkResult create(const VkRenderPassCreateInfo& info);

    // Records every list, in order, into a secondary command buffer that continues this render pass
    // inside the framebuffer. The GPU must be done with the command buffer.
    void generate(Framebuffer& framebuffer, const std::vector<std::vector<RenderCommand>>& lists,
                  VkCommandBuffer commandBuffer) const;
    // Records one list into an already begun command buffer.
    void subpass(const std::vector<RenderCommand>& commands, VkCommandBuffer commandBuffer) const;

    Device* device = nullptr;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    uint32_t subpassCount = 0;

private:
    void release();
    void createOneSubpass(const std::vector<VkAttachmentDescription>& attachments,
                          const VkAttachmentReference& color, const VkAttachmentReference* resolve,
                          const VkAttachmentReference& depth);
};

} // namespace Vantor::RenderAPI
