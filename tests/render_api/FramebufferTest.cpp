/*
 * Checks Framebuffer against the descriptions it hands to Vulkan. The test program defines
 * vkCreateFramebuffer and vkDestroyFramebuffer, which record each created description and each
 * destroyed handle in two globals that SetUp clears. The fixture makes the three images of a
 * four-sample colour and depth pass and the matching render pass, and the tests check attachment
 * order, size, layer count, zeroed clear values, replacement on a second configure, release when
 * the object is destroyed, and refusal with no images.
 */
#include "VulkanFixture.h"

#include "render_api/Framebuffer.h"
#include "render_api/RenderPass.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

// vkCreateFramebuffer and vkDestroyFramebuffer are defined here, in the test program, so the framebuffer
// descriptions can be read back; both pass the call on to the driver.
namespace {

struct RecordedFramebuffer {
    std::vector<VkImageView> views;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t layers = 0;
    VkFramebuffer handle = VK_NULL_HANDLE;
};

std::vector<RecordedFramebuffer> created;
std::vector<VkFramebuffer> destroyed;

} // namespace

VKAPI_ATTR VkResult VKAPI_CALL vkCreateFramebuffer(VkDevice device, const VkFramebufferCreateInfo* info,
                                                   const VkAllocationCallbacks* allocator,
                                                   VkFramebuffer* framebuffer) {
    const auto real =
        reinterpret_cast<PFN_vkCreateFramebuffer>(vkGetDeviceProcAddr(device, "vkCreateFramebuffer"));
    // The description is copied right after the real call, since its pointers are only valid
    // during the call.
    const VkResult result = real(device, info, allocator, framebuffer);
    created.push_back(
        {std::vector<VkImageView>(info->pAttachments, info->pAttachments + info->attachmentCount),
         info->width, info->height, info->layers, *framebuffer});
    return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyFramebuffer(VkDevice device, VkFramebuffer framebuffer,
                                                const VkAllocationCallbacks* allocator) {
    // Recorded before the real destroy, in call order.
    destroyed.push_back(framebuffer);
    const auto real =
        reinterpret_cast<PFN_vkDestroyFramebuffer>(vkGetDeviceProcAddr(device, "vkDestroyFramebuffer"));
    real(device, framebuffer, allocator);
}

namespace {

using namespace Vantor::RenderAPI;

constexpr VkFormat color = VK_FORMAT_B8G8R8A8_SRGB;
constexpr VkFormat depth = VK_FORMAT_D32_SFLOAT;

// The three attachments of the multisampled form, sized 64 x 32 so that width and height cannot be swapped.
class FramebufferTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        created.clear();
        destroyed.clear();
        Device& device = *vulkan->device;
        // The single-sample colour image comes first, then four-sample depth and colour.
        images = {device.createColorImage(64, 32, color, VK_SAMPLE_COUNT_1_BIT),
                  device.createDepthStencilImage(64, 32, depth, VK_SAMPLE_COUNT_4_BIT),
                  device.createColorImage(64, 32, color, VK_SAMPLE_COUNT_4_BIT)};
        renderPass = std::make_unique<RenderPass>(device);
        renderPass->configureMultisample(color, depth, VK_SAMPLE_COUNT_4_BIT);
    }

    void TearDown() override {
        // The render pass goes before the images, and both go before the base teardown.
        renderPass.reset();
        for (Image& image : images) {
            vulkan->device->destroyImage(image);
        }
        VulkanTest::TearDown();
    }

    std::vector<Image> images;
    std::unique_ptr<RenderPass> renderPass;
};

TEST_F(FramebufferTest, AttachesTheImagesInOrderAtTheSizeOfTheFirst) {
    Framebuffer framebuffer(vulkan->device, images);
    ASSERT_EQ(framebuffer.clearValues.size(), 3u);
    const VkClearValue zero{};
    for (const VkClearValue& value : framebuffer.clearValues) {
        // Every clear value starts all zero bytes.
        EXPECT_EQ(std::memcmp(&value, &zero, sizeof(VkClearValue)), 0);
    }
    EXPECT_EQ(framebuffer.framebuffer, VK_NULL_HANDLE);

    framebuffer.configure(*renderPass);

    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(framebuffer.framebuffer, created[0].handle);
    // Views are attached in the order the images were given, and the size is the first image's 64
    // x 32.
    EXPECT_EQ(created[0].views, (std::vector<VkImageView>{images[0].view, images[1].view, images[2].view}));
    EXPECT_EQ(created[0].width, 64u);
    EXPECT_EQ(created[0].height, 32u);
    EXPECT_EQ(created[0].layers, 1u);
}

TEST_F(FramebufferTest, ConfiguringAgainReplacesTheFramebufferAndDeletingLeavesTheImages) {
    {
        Framebuffer framebuffer(vulkan->device, images);
        framebuffer.configure(*renderPass);
        // The second configure must destroy the first framebuffer before replacing it.
        framebuffer.configure(*renderPass);
        ASSERT_EQ(created.size(), 2u);
        EXPECT_EQ(destroyed, std::vector<VkFramebuffer>{created[0].handle});
    }
    // Leaving scope destroyed the second framebuffer.
    EXPECT_EQ(destroyed, (std::vector<VkFramebuffer>{created[0].handle, created[1].handle}));

    // The views are still alive: another framebuffer can be made from the same records.
    Framebuffer again(vulkan->device, images);
    again.configure(*renderPass);
    EXPECT_NE(again.framebuffer, VK_NULL_HANDLE);
}

TEST_F(FramebufferTest, FramebufferWithoutImagesIsRefused) {
    Framebuffer framebuffer(vulkan->device, {});
    EXPECT_TRUE(framebuffer.clearValues.empty());
    // Refused before any framebuffer is created.
    EXPECT_THROW(framebuffer.configure(*renderPass), std::invalid_argument);
    EXPECT_TRUE(created.empty());
}

} // namespace
