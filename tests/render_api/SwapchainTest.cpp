/*
 * Tests Swapchain against the window surface and device of a WindowContext. The program defines
 * its own vkCreateSwapchainKHR, which records each create request and a copy of its queue family
 * indices into two vectors shared by all tests. It then forwards the call to the function looked
 * up with vkGetDeviceProcAddr, and SetUp empties both vectors before each test. Tests construct a
 * Swapchain and call configure with a size, surface format and sample count. They then check
 * either the recorded request or the images, views and multisample images produced.
 */
#include "WindowFixture.h"

#include "render_api/Swapchain.h"

#include <gtest/gtest.h>

#include <stdexcept>

// vkCreateSwapchainKHR is defined here, in the test program, so the request can be read back; it passes
// the call on to the driver.
namespace {
std::vector<VkSwapchainCreateInfoKHR> requests;
std::vector<std::vector<uint32_t>> requestedFamilies;
} // namespace

VKAPI_ATTR VkResult VKAPI_CALL vkCreateSwapchainKHR(VkDevice device, const VkSwapchainCreateInfoKHR* info,
                                                    const VkAllocationCallbacks* allocator,
                                                    VkSwapchainKHR* swapchain) {
    requests.push_back(*info);
    // The index array is copied during the call, so the check does not depend on the caller's
    // array afterwards.
    requestedFamilies.emplace_back(info->pQueueFamilyIndices,
                                   info->pQueueFamilyIndices + info->queueFamilyIndexCount);
    const auto real =
        reinterpret_cast<PFN_vkCreateSwapchainKHR>(vkGetDeviceProcAddr(device, "vkCreateSwapchainKHR"));
    return real(device, info, allocator, swapchain);
}

namespace {

using namespace Vantor::RenderAPI;

constexpr VkSurfaceFormatKHR surfaceFormat{VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};

class SwapchainTest : public ::testing::Test {
protected:
    void SetUp() override {
        requests.clear();
        requestedFamilies.clear();
    }

    TestSupport::WindowContext context{320, 240, false};
};

TEST_F(SwapchainTest, SupportsFormatNeedsFormatAndColourSpaceTogether) {
    const Swapchain swapchain(context.device);
    EXPECT_TRUE(swapchain.supportsFormat(VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR));
    EXPECT_FALSE(swapchain.supportsFormat(VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT));
    // A depth format, which no surface offers: whether R8G8B8A8_SRGB is offered depends on the device.
    EXPECT_FALSE(swapchain.supportsFormat(VK_FORMAT_D32_SFLOAT, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR));
}

TEST_F(SwapchainTest, DeviceThatCannotPresentIsRefused) {
    const uint32_t presentFamily = context.device->presentFamily;
    // A family index the constructor must refuse; it is restored afterwards so the fixture's
    // device is used and torn down as it was.
    context.device->presentFamily = 0xFFFFFFFF;
    EXPECT_THROW(Swapchain{context.device}, std::runtime_error);
    context.device->presentFamily = presentFamily;
}

TEST_F(SwapchainTest, RequestsTheSurfaceMinimumAtExactlyTheGivenSize) {
    Swapchain swapchain(context.device);
    // Construction alone creates no swapchain.
    EXPECT_EQ(swapchain.swapchain, VK_NULL_HANDLE);
    // Graphics and present share one family here, so exclusive sharing with a single index is
    // expected.
    ASSERT_EQ(context.device->graphicsFamily, context.device->presentFamily);
    EXPECT_EQ(swapchain.queueFamilyIndices, std::vector<uint32_t>{context.device->graphicsFamily});
    swapchain.configure(320, 240, surfaceFormat, VK_SAMPLE_COUNT_1_BIT);

    ASSERT_EQ(requests.size(), 1u);
    const VkSwapchainCreateInfoKHR& r = requests[0];
    // The X server's surface insists on three images, more than the one or two asked for elsewhere.
    EXPECT_EQ(r.minImageCount, swapchain.capabilities.minImageCount);
    EXPECT_EQ(r.surface, context.surface);
    EXPECT_EQ(r.imageFormat, surfaceFormat.format);
    EXPECT_EQ(r.imageColorSpace, surfaceFormat.colorSpace);
    EXPECT_EQ(r.imageExtent.width, 320u);
    EXPECT_EQ(r.imageExtent.height, 240u);
    EXPECT_EQ(r.imageArrayLayers, 1u);
    EXPECT_EQ(r.imageUsage, VkImageUsageFlags(VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT));
    EXPECT_EQ(r.imageSharingMode, VK_SHARING_MODE_EXCLUSIVE);
    EXPECT_EQ(requestedFamilies[0], swapchain.queueFamilyIndices);
    EXPECT_EQ(r.preTransform, swapchain.capabilities.currentTransform);
    EXPECT_EQ(r.compositeAlpha, VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR);
    EXPECT_EQ(r.presentMode, VK_PRESENT_MODE_FIFO_KHR);
    EXPECT_EQ(r.clipped, VK_TRUE);
    EXPECT_EQ(r.oldSwapchain, VK_NULL_HANDLE);
}

TEST_F(SwapchainTest, SingleSampleSwapchainHasAViewPerImageAndNoMultisampledImages) {
    Swapchain swapchain(context.device);
    swapchain.configure(320, 240, surfaceFormat, VK_SAMPLE_COUNT_1_BIT);

    ASSERT_NE(swapchain.swapchain, VK_NULL_HANDLE);
    EXPECT_GE(swapchain.images.size(), swapchain.capabilities.minImageCount);
    // One renderFinished entry per swapchain image.
    EXPECT_EQ(swapchain.renderFinished.size(), swapchain.images.size());
    for (const Image& image : swapchain.images) {
        EXPECT_NE(image.image, VK_NULL_HANDLE);
        // Swapchain images have no memory of their own, since the presentation engine owns it.
        EXPECT_EQ(image.memory, VK_NULL_HANDLE);
        EXPECT_NE(image.view, VK_NULL_HANDLE);
        EXPECT_EQ(image.width, 320u);
        EXPECT_EQ(image.height, 240u);
        EXPECT_EQ(image.format, VK_FORMAT_B8G8R8A8_SRGB);
    }
    EXPECT_TRUE(swapchain.multisampleImages.empty());
    EXPECT_EQ(swapchain.samples, VK_SAMPLE_COUNT_1_BIT);
}

TEST_F(SwapchainTest, MultisampledSwapchainHasAColourImagePerImage) {
    Swapchain swapchain(context.device);
    swapchain.configure(320, 240, surfaceFormat, VK_SAMPLE_COUNT_4_BIT);

    EXPECT_EQ(swapchain.samples, VK_SAMPLE_COUNT_4_BIT);
    ASSERT_EQ(swapchain.multisampleImages.size(), swapchain.images.size());
    for (const Image& image : swapchain.multisampleImages) {
        // Each multisample image has its own memory, unlike the swapchain images.
        EXPECT_NE(image.memory, VK_NULL_HANDLE);
        EXPECT_NE(image.view, VK_NULL_HANDLE);
        EXPECT_EQ(image.width, 320u);
        EXPECT_EQ(image.height, 240u);
        EXPECT_EQ(image.format, VK_FORMAT_B8G8R8A8_SRGB);
    }
}

// Leaks and double releases show up as validation messages when the device is destroyed.
TEST_F(SwapchainTest, ConfiguringAgainReleasesTheFirstSwapchain) {
    Swapchain swapchain(context.device);
    swapchain.configure(320, 240, surfaceFormat, VK_SAMPLE_COUNT_4_BIT);
    const size_t count = swapchain.images.size();
    // Reconfiguring at a single sample must drop the 4-sample images and keep the same image
    // count.
    swapchain.configure(320, 240, surfaceFormat, VK_SAMPLE_COUNT_1_BIT);

    EXPECT_NE(swapchain.swapchain, VK_NULL_HANDLE);
    EXPECT_EQ(swapchain.images.size(), count);
    EXPECT_TRUE(swapchain.multisampleImages.empty());
}

TEST_F(SwapchainTest, DestroyLeavesNothingForTheDestructor) {
    Swapchain swapchain(context.device);
    swapchain.configure(320, 240, surfaceFormat, VK_SAMPLE_COUNT_4_BIT);
    swapchain.destroy();
    // The second destroy finds everything cleared and must do nothing.
    swapchain.destroy();

    EXPECT_EQ(swapchain.swapchain, VK_NULL_HANDLE);
    EXPECT_TRUE(swapchain.images.empty());
    EXPECT_TRUE(swapchain.multisampleImages.empty());
    EXPECT_TRUE(swapchain.renderFinished.empty());
}

} // namespace
