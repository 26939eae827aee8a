/*
 * Wraps the Vulkan swapchain of the device's surface. The constructor reads the surface's
 * capabilities and formats and picks the queue families once. configure fills a create-info from
 * them and hands it to create, which rebuilds the swapchain with a view, a render-finished
 * semaphore and, when multisampled, a colour image for each swapchain image. Each frame calls
 * acquireImageIndex and then present with that image's semaphore. destroy, also run by create and
 * the destructor, keeps the semaphores until the swapchain is gone.
 */
#include "render_api/Swapchain.h"

#include "render_api/Device.h"
#include "render_api/VulkanCheck.h"

#include <algorithm>
#include <stdexcept>

namespace Vantor::RenderAPI {

namespace {
// Compared with the device's presentFamily; any other value is taken as a family index.
constexpr uint32_t noFamily = 0xFFFFFFFF;
} // namespace

Swapchain::Swapchain(Device* owner) : device(owner) {
    if (device->device == VK_NULL_HANDLE) {
        throw std::logic_error("The swapchain needs a created device!");
    }
    if (device->presentFamily == noFamily) {
        throw std::runtime_error("The device cannot present to the window surface!");
    }
    check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, device->surface, &capabilities),
          "vkGetPhysicalDeviceSurfaceCapabilitiesKHR");
    // The usual two-call enumeration: the first call asks for the count and the second fills the
    // list. The resize after it keeps only what was written if the count came back smaller.
    uint32_t count = 0;
    check(vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, device->surface, &count, nullptr),
          "vkGetPhysicalDeviceSurfaceFormatsKHR");
    formats.resize(count);
    check(
        vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, device->surface, &count, formats.data()),
        "vkGetPhysicalDeviceSurfaceFormatsKHR");
    formats.resize(count);

    // One index when graphics and presentation share a family, two when they differ; configure
    // reads this count to choose the sharing mode.
    queueFamilyIndices.push_back(device->graphicsFamily);
    if (device->presentFamily != device->graphicsFamily) {
        queueFamilyIndices.push_back(device->presentFamily);
    }
}

Swapchain::~Swapchain() {
    destroy();
}

bool Swapchain::supportsFormat(VkFormat format, VkColorSpaceKHR colorSpace) const {
    return std::any_of(formats.begin(), formats.end(), [&](const VkSurfaceFormatKHR& offered) {
        return offered.format == format && offered.colorSpace == colorSpace;
    });
}

void Swapchain::configure(uint32_t width, uint32_t height, const VkSurfaceFormatKHR& surfaceFormat,
                          VkSampleCountFlagBits sampleCount) {
    VkSwapchainCreateInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    info.surface = device->surface;
    // The fewest images the surface accepts: one or two where it allows that, more where it insists.
    info.minImageCount = capabilities.minImageCount;
    info.imageFormat = surfaceFormat.format;
    info.imageColorSpace = surfaceFormat.colorSpace;
    // The extent is used as given, without clamping it to the surface's minimum or maximum.
    info.imageExtent = {width, height};
    info.imageArrayLayers = 1;
    info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    // Two families need concurrent sharing, so both queues may use the images without ownership
    // transfers. With one family the sharing is exclusive, and Vulkan ignores the index list.
    info.imageSharingMode =
        queueFamilyIndices.size() == 2 ? VK_SHARING_MODE_CONCURRENT : VK_SHARING_MODE_EXCLUSIVE;
    info.queueFamilyIndexCount = static_cast<uint32_t>(queueFamilyIndices.size());
    info.pQueueFamilyIndices = queueFamilyIndices.data();
    info.preTransform = capabilities.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // FIFO is the one present mode every surface must support, so the offered modes are not
    // checked.
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    info.oldSwapchain = VK_NULL_HANDLE;
    create(info, sampleCount);
}

void Swapchain::create(const VkSwapchainCreateInfoKHR& info, VkSampleCountFlagBits sampleCount) {
    // Any earlier swapchain is released first, so a second create replaces it rather than leaking
    // it.
    destroy();
    check(vkCreateSwapchainKHR(device->device, &info, nullptr, &swapchain), "vkCreateSwapchainKHR");

    uint32_t count = 0;
    check(vkGetSwapchainImagesKHR(device->device, swapchain, &count, nullptr), "vkGetSwapchainImagesKHR");
    std::vector<VkImage> handles(count);
    check(vkGetSwapchainImagesKHR(device->device, swapchain, &count, handles.data()),
          "vkGetSwapchainImagesKHR");
    handles.resize(count);

    // Each record is kept as soon as its view exists, so that destroy releases whatever a failure left.
    for (VkImage handle : handles) {
        VkImageViewCreateInfo viewInfo{};
        viewInfo.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
        viewInfo.image = handle;
        viewInfo.viewType = VK_IMAGE_VIEW_TYPE_2D;
        viewInfo.format = info.imageFormat;
        viewInfo.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                               VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY};
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        VkImageView view = VK_NULL_HANDLE;
        check(vkCreateImageView(device->device, &viewInfo, nullptr, &view), "vkCreateImageView");
        // The images belong to the swapchain, so only the view is owned here; destroy frees the
        // views but never the images.
        images.push_back({handle, VK_NULL_HANDLE, view, info.imageExtent.width, info.imageExtent.height,
                          info.imageFormat});
    }

    const VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    for (size_t i = 0; i < images.size(); ++i) {
        VkSemaphore semaphore = VK_NULL_HANDLE;
        check(vkCreateSemaphore(device->device, &semaphoreInfo, nullptr, &semaphore), "vkCreateSemaphore");
        renderFinished.push_back(semaphore);
    }

    samples = sampleCount;
    // With one sample no multisampled images are made, and multisampleImages stays empty.
    if (samples != VK_SAMPLE_COUNT_1_BIT) {
        for (size_t i = 0; i < images.size(); ++i) {
            multisampleImages.push_back(device->createColorImage(
                info.imageExtent.width, info.imageExtent.height, info.imageFormat, samples));
        }
    }
}

uint32_t Swapchain::acquireImageIndex(VkSemaphore semaphore) const {
    uint32_t index = noImage;
    const VkResult result =
        vkAcquireNextImageKHR(device->device, swapchain, UINT64_MAX, semaphore, VK_NULL_HANDLE, &index);
    switch (result) {
    case VK_SUCCESS:
    // A suboptimal swapchain still delivered an image and signals the semaphore, so the frame can
    // go on.
    case VK_SUBOPTIMAL_KHR:
        return index;
    case VK_ERROR_OUT_OF_DATE_KHR:
    case VK_ERROR_SURFACE_LOST_KHR:
    case VK_NOT_READY:
    case VK_TIMEOUT:
        return noImage;
    default:
        // check throws for every result that reaches here, since VK_SUCCESS is handled above; the
        // return only completes the function.
        check(result, "vkAcquireNextImageKHR");
        return noImage;
    }
}

void Swapchain::present(uint32_t index, VkSemaphore semaphore) {
    VkPresentInfoKHR info{};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &semaphore;
    info.swapchainCount = 1;
    info.pSwapchains = &swapchain;
    info.pImageIndices = &index;
    const VkResult result = vkQueuePresentKHR(device->presentQueue, &info);
    if (result != VK_SUBOPTIMAL_KHR && result != VK_ERROR_OUT_OF_DATE_KHR &&
        result != VK_ERROR_SURFACE_LOST_KHR) {
        check(result, "vkQueuePresentKHR");
    }
}

void Swapchain::destroy() {
    // A second call finds empty lists and a null handle and does nothing, which is what lets
    // create begin with it.
    for (const Image& image : images) {
        vkDestroyImageView(device->device, image.view, nullptr);
    }
    images.clear();
    for (Image& image : multisampleImages) {
        device->destroyImage(image);
    }
    multisampleImages.clear();
    if (swapchain != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(device->device, swapchain, nullptr);
        swapchain = VK_NULL_HANDLE;
    }
    // After the swapchain, whose pending presentations may still wait on them.
    for (VkSemaphore semaphore : renderFinished) {
        vkDestroySemaphore(device->device, semaphore, nullptr);
    }
    renderFinished.clear();
}

} // namespace Vantor::RenderAPI
