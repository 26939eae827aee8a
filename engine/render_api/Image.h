#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace Vantor::RenderAPI {

// A device image with its own memory and a 2D view. The record returned by a create operation owns the
// handles and goes back through Device::destroyImage; copies of it own nothing.
struct Image {
    VkImage image = VK_NULL_HANDLE;
    // Null for swapchain images, whose memory belongs to the swapchain.
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkImageView view = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
};

} // namespace Vantor::RenderAPI
