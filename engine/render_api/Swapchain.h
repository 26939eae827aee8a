#pragma once

#include "render_api/Image.h"

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace Vantor::RenderAPI {

class Device;

// The swapchain of the device's window surface, with a view per image and, when multisampled, one
// multisampled colour image per swapchain image. Built once; the window cannot be resized.
class Swapchain {
public:
    // Reads the surface's capabilities and formats once. Throws for a device not yet created or one with no
    // queue family that can present to its surface.
    explicit Swapchain(Device* device);
    virtual ~Swapchain();

    Swapchain(const Swapchain&) = delete;
    Swapchain& operator=(const Swapchain&) = delete;

    virtual void configure(uint32_t width, uint32_t height, const VkSurfaceFormatKHR& surfaceFormat,
                           VkSampleCountFlagBits samples);

    bool supportsFormat(VkFormat format, VkColorSpaceKHR colorSpace) const;
    // Releases what a previous create made, then builds the swapchain, its views, one render-finished
    // semaphore per image and, for more than one sample, the multisampled images.
    void create(const VkSwapchainCreateInfoKHR& info, VkSampleCountFlagBits samples);
    // The index of the next image, which `semaphore` signals as available; noImage (and the semaphore
    // left alone) when the surface is out of date or lost. Other failures throw.
    uint32_t acquireImageIndex(VkSemaphore semaphore) const;
    // An out-of-date or lost surface is not an error here: the frame was still rendered and the
    // semaphore wait still happens. Other failures throw.
    void present(uint32_t index, VkSemaphore semaphore);
    void destroy();

    static constexpr uint32_t noImage = UINT32_MAX;

    Device* device = nullptr;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT;
    std::vector<uint32_t> queueFamilyIndices;
    std::vector<Image> images;
    std::vector<Image> multisampleImages;
    // One per swapchain image: a frame signals the one of the image it renders and presentation waits on
    // it. Per image rather than per frame, since a frame's semaphore could be signalled again while the
    // presentation that waits on it is still pending; an image is only acquired again after that.
    std::vector<VkSemaphore> renderFinished;
    VkSurfaceCapabilitiesKHR capabilities{};
    std::vector<VkSurfaceFormatKHR> formats;
};

} // namespace Vantor::RenderAPI
