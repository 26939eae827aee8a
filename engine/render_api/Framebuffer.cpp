/*
 * Wraps one Vulkan framebuffer built over a fixed list of attachment images. The constructor only
 * copies the images and zeroes one clear value per attachment; no Vulkan object exists until
 * configure is called with a render pass. configure and create may be called again, and each drops
 * the previous framebuffer first.
 */
#include "render_api/Framebuffer.h"

#include "render_api/Device.h"
#include "render_api/RenderPass.h"
#include "render_api/VulkanCheck.h"

#include <stdexcept>

namespace Vantor::RenderAPI {

Framebuffer::Framebuffer(const Device* owner, const std::vector<Image>& attachments)
    : device(owner), images(attachments), clearValues(attachments.size(), VkClearValue{}) {}

Framebuffer::~Framebuffer() {
    release();
}

void Framebuffer::release() {
    // The check lets release run from both create and the destructor, even when no framebuffer was
    // ever made.
    if (framebuffer != VK_NULL_HANDLE) {
        vkDestroyFramebuffer(device->device, framebuffer, nullptr);
        framebuffer = VK_NULL_HANDLE;
    }
}

void Framebuffer::configure(const RenderPass& renderPass) {
    if (images.empty()) {
        throw std::invalid_argument("A framebuffer needs at least one image!");
    }
    std::vector<VkImageView> views;
    views.reserve(images.size());
    for (const Image& image : images) {
        views.push_back(image.view);
    }
    VkFramebufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = renderPass.renderPass;
    info.attachmentCount = static_cast<uint32_t>(views.size());
    info.pAttachments = views.data();
    // Only the first image sets the size, and every view is given in image order as the attachment
    // of the same index.
    info.width = images[0].width;
    info.height = images[0].height;
    info.layers = 1;
    check(create(info), "vkCreateFramebuffer");
}

VkResult Framebuffer::create(const VkFramebufferCreateInfo& info) {
    release();
    return vkCreateFramebuffer(device->device, &info, nullptr, &framebuffer);
}

} // namespace Vantor::RenderAPI
