/*
 * Creates and fills Vulkan images that belong to the caller. Each creation helper forwards to
 * createMultisampleImage with a fixed usage and aspect. createMultisampleImage checks the request
 * against the physical device's format limits, creates a 2D single-level image, binds device-local
 * memory and makes a view, returning all three in an Image record. destroyImage releases those
 * handles, and it is also the cleanup path when creation fails midway. uploadBufferToImage copies
 * a buffer into a sampled image through submitOneShot and waits for the copy to finish.
 */
#include <bit>
#include <stdexcept>
#include <string>

#include "render_api/Device.h"
#include "render_api/VulkanCheck.h"

namespace Vantor::RenderAPI {

namespace {

// One mip level and one array layer starting at 0, which matches every image made here.
VkImageSubresourceRange colourRange() {
    VkImageSubresourceRange range{};
    range.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
    range.levelCount = 1;
    range.layerCount = 1;
    return range;
}

} // namespace

Image Device::createImage(uint32_t width, uint32_t height, VkFormat format) {
    // A single-sample texture: TRANSFER_DST lets it receive uploadBufferToImage's copy, and
    // SAMPLED allows shader reads.
    return createMultisampleImage(width, height, format, VK_SAMPLE_COUNT_1_BIT,
                                  VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT,
                                  VK_IMAGE_ASPECT_COLOR_BIT);
}

Image Device::createMultisampleImage(uint32_t width, uint32_t height, VkFormat format,
                                     VkSampleCountFlagBits samples, uint32_t usage, uint32_t aspect) {
    // Vulkan leaves an unsupported combination undefined; a clear error is better than whatever follows.
    VkImageFormatProperties supported{};
    VkResult query = VK_ERROR_FORMAT_NOT_SUPPORTED;
    // The query runs only for a non-zero usage and exactly one sample bit. Otherwise query stays
    // VK_ERROR_FORMAT_NOT_SUPPORTED and the request fails below. Example: samples of 3 or 0 skip
    // the query.
    if (usage != 0 && std::has_single_bit(static_cast<uint32_t>(samples))) {
        query = vkGetPhysicalDeviceImageFormatProperties(physicalDevice, format, VK_IMAGE_TYPE_2D,
                                                         VK_IMAGE_TILING_OPTIMAL, usage, 0, &supported);
    }
    // Example: 2048x1024 with a maxExtent of 16384 passes the size checks, but 8 samples fail if
    // sampleCounts holds only 1 and 4.
    if (query == VK_ERROR_FORMAT_NOT_SUPPORTED || width == 0 || height == 0 ||
        width > supported.maxExtent.width || height > supported.maxExtent.height ||
        (supported.sampleCounts & samples) == 0) {
        throw std::invalid_argument("Unsupported image: " + std::to_string(width) + "x" +
                                    std::to_string(height) + ", format " + std::to_string(format) + ", " +
                                    std::to_string(samples) + " samples, usage " + std::to_string(usage) +
                                    "!");
    }
    // Reached only when the format is supported, so this reports any other query error, such as
    // running out of memory.
    check(query, "vkGetPhysicalDeviceImageFormatProperties");

    // The handles start null, so destroyImage in the catch below frees only what was actually
    // made.
    Image result{};
    result.width = width;
    result.height = height;
    result.format = format;

    VkImageCreateInfo imageInfo{};
    imageInfo.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    imageInfo.imageType = VK_IMAGE_TYPE_2D;
    imageInfo.format = format;
    imageInfo.extent = {width, height, 1};
    imageInfo.mipLevels = 1;
    imageInfo.arrayLayers = 1;
    imageInfo.samples = samples;
    // With OPTIMAL tiling and an UNDEFINED layout, the contents are not host-readable and stay
    // undefined until a transition such as uploadBufferToImage's.
    imageInfo.tiling = VK_IMAGE_TILING_OPTIMAL;
    imageInfo.usage = usage;
    imageInfo.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    imageInfo.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;

    try {
        check(vkCreateImage(device, &imageInfo, nullptr, &result.image), "vkCreateImage");

        VkMemoryRequirements requirements{};
        vkGetImageMemoryRequirements(device, result.image, &requirements);
        VkMemoryAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocation.allocationSize = requirements.size;
        allocation.memoryTypeIndex =
            findMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        if (allocation.memoryTypeIndex == 0xFFFFFFFF) {
            throw std::runtime_error("No device-local memory type fits the image!");
        }
        check(vkAllocateMemory(device, &allocation, nullptr, &result.memory), "vkAllocateMemory");
        check(vkBindImageMemory(device, result.image, result.memory, 0), "vkBindImageMemory");

        VkImageViewCreateInfo viewInfo{};
        viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        viewInfo.image = result.image;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = format;
        viewInfo.subresourceRange = colourRange();
        // The caller's aspect replaces the colour default, so depth images get a depth view.
        viewInfo.subresourceRange.aspectMask = aspect;
        check(vkCreateImageView(device, &viewInfo, nullptr, &result.view), "vkCreateImageView");
    } catch (...) {
        destroyImage(result);
        throw;
    }
    return result;
}

Image Device::createDepthStencilImage(uint32_t width, uint32_t height, VkFormat format,
                                      VkSampleCountFlagBits samples) {
    // Depth aspect only, so the view covers no stencil even for a combined format.
    return createMultisampleImage(width, height, format, samples, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT,
                                  VK_IMAGE_ASPECT_DEPTH_BIT);
}

Image Device::createColorImage(uint32_t width, uint32_t height, VkFormat format,
                               VkSampleCountFlagBits samples) {
    // TRANSIENT limits the image to attachment use, so it cannot be sampled or copied from.
    return createMultisampleImage(width, height, format, samples,
                                  VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
                                      VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                                  VK_IMAGE_ASPECT_COLOR_BIT);
}

void Device::destroyImage(Image& image) const {
    // Each handle is nulled after release, so a second call on the same record does nothing.
    if (image.view != VK_NULL_HANDLE) {
        vkDestroyImageView(device, image.view, nullptr);
        image.view = VK_NULL_HANDLE;
    }
    if (image.memory != VK_NULL_HANDLE) {
        vkFreeMemory(device, image.memory, nullptr);
        image.memory = VK_NULL_HANDLE;
    }
    if (image.image != VK_NULL_HANDLE) {
        vkDestroyImage(device, image.image, nullptr);
        image.image = VK_NULL_HANDLE;
    }
}

void Device::uploadBufferToImage(Image& image, VkBuffer buffer) {
    submitOneShot([&](VkCommandBuffer commandBuffer) {
        VkImageMemoryBarrier barrier{};
        barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
        // Starting from UNDEFINED discards any prior contents, so this suits only a first or full
        // upload.
        barrier.srcAccessMask = 0;
        barrier.dstAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        barrier.newLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = image.image;
        barrier.subresourceRange = colourRange();
        vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             0, 0, nullptr, 0, nullptr, 1, &barrier);

        // bufferRowLength and bufferImageHeight stay 0, which means texels are read tightly packed
        // from offset 0.
        VkBufferImageCopy region{};
        region.imageSubresource.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
        region.imageSubresource.layerCount = 1;
        region.imageExtent = {image.width, image.height, 1};
        vkCmdCopyBufferToImage(commandBuffer, buffer, image.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                               &region);

        // The same barrier is reused for the second transition, with only its access masks and
        // layouts changed.
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
        barrier.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        // Fragment-shader reads wait until the copy has finished.
        vkCmdPipelineBarrier(commandBuffer, VK_PIPELINE_STAGE_TRANSFER_BIT,
                             VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &barrier);
    });
}

} // namespace Vantor::RenderAPI
