#pragma once

#include "render_api/Image.h"

#include <vulkan/vulkan.h>

#include <vector>

namespace Vantor::RenderAPI {

class Device;
class RenderPass;

// One framebuffer over copies of its attachment images, in attachment order, with a clear value per
// attachment. The images belong to others and must outlive it. Its size is that of the first image.
class Framebuffer {
public:
    Framebuffer(const Device* device, const std::vector<Image>& images);
    virtual ~Framebuffer();

    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    // Throws std::invalid_argument when there are no images to take the size from.
    virtual void configure(const RenderPass& renderPass);
    // Replaces the held framebuffer with one of the caller's description.
    VkResult create(const VkFramebufferCreateInfo& info);

    const Device* device = nullptr;
    std::vector<Image> images;
    // All zero at construction; the owner writes them.
    std::vector<VkClearValue> clearValues;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;

private:
    void release();
};

} // namespace Vantor::RenderAPI
