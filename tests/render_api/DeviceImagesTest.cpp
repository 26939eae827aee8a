/*
 * Tests the device's image helpers: createImage, createColorImage, createDepthStencilImage and
 * createMultisampleImage each return an Image record holding image, memory and view handles plus
 * width, height and format. destroyImage releases and nulls the handles it finds set, and
 * uploadBufferToImage copies a staging buffer into an image. Results are checked on the record, by
 * building a real render pass and framebuffer around the attachments, and by reading texels back
 * through readImageTexels. Refused requests raise std::invalid_argument.
 */
#include <cstring>

#include "GpuReadback.h"
#include "VulkanFixture.h"

using namespace Vantor::RenderAPI;

using DeviceImages = VulkanTest;

namespace {

// All three handles must be set and the record must keep the size and format it was asked for.
void expectRecord(const Image& image, uint32_t width, uint32_t height, VkFormat format) {
    EXPECT_NE(image.image, VK_NULL_HANDLE);
    EXPECT_NE(image.memory, VK_NULL_HANDLE);
    EXPECT_NE(image.view, VK_NULL_HANDLE);
    EXPECT_EQ(image.width, width);
    EXPECT_EQ(image.height, height);
    EXPECT_EQ(image.format, format);
}

// One 4-byte element per texel, so 15 texels give a 60-byte buffer filled by copyBuffer; the
// caller destroys it.
VkBuffer stagingWith(Device& device, const std::vector<uint32_t>& texels) {
    VkBuffer staging = device.createBuffer(BufferType::Staging, static_cast<uint32_t>(texels.size()), 4);
    device.copyBuffer(staging, const_cast<uint32_t*>(texels.data()), texels.size() * 4);
    return staging;
}

} // namespace

TEST_F(DeviceImages, EachKindHasItsSizeFormatAndAView) {
    // Both the highest usable sample count and a single sample are covered, for depth and for
    // colour images.
    const VkSampleCountFlagBits most = device().getMaxUsableSampleCount();
    Image images[] = {
        device().createImage(256, 128, VK_FORMAT_R8G8B8A8_SRGB),
        device().createDepthStencilImage(800, 600, VK_FORMAT_D32_SFLOAT, most),
        device().createDepthStencilImage(64, 32, VK_FORMAT_D32_SFLOAT, VK_SAMPLE_COUNT_1_BIT),
        device().createColorImage(800, 600, VK_FORMAT_B8G8R8A8_SRGB, most),
        device().createColorImage(16, 16, VK_FORMAT_B8G8R8A8_SRGB, VK_SAMPLE_COUNT_1_BIT),
    };
    expectRecord(images[0], 256, 128, VK_FORMAT_R8G8B8A8_SRGB);
    expectRecord(images[1], 800, 600, VK_FORMAT_D32_SFLOAT);
    expectRecord(images[2], 64, 32, VK_FORMAT_D32_SFLOAT);
    expectRecord(images[3], 800, 600, VK_FORMAT_B8G8R8A8_SRGB);
    expectRecord(images[4], 16, 16, VK_FORMAT_B8G8R8A8_SRGB);
    // Each record is destroyed so no image, view or memory outlives the test.
    for (Image& image : images) {
        device().destroyImage(image);
    }
}

TEST_F(DeviceImages, AttachmentsFitARenderPassOfTheirSampleCount) {
    // Vulkan reports nothing back about an image's usage, samples or view aspect, so a framebuffer of a
    // multisampled colour and depth pass with a single-sample resolve target uses them: the validation
    // layer fails the test when one of them does not fit.
    const VkSampleCountFlagBits samples = device().getMaxUsableSampleCount();
    Image colour = device().createColorImage(32, 16, VK_FORMAT_B8G8R8A8_UNORM, samples);
    Image depth = device().createDepthStencilImage(32, 16, VK_FORMAT_D32_SFLOAT, samples);
    Image resolve =
        device().createMultisampleImage(32, 16, VK_FORMAT_B8G8R8A8_UNORM, VK_SAMPLE_COUNT_1_BIT,
                                        VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_ASPECT_COLOR_BIT);

    // Index 0 is the multisampled colour target, 1 the multisampled depth target and 2 the
    // single-sample image the colour resolves into; the framebuffer views below follow the same
    // order.
    VkAttachmentDescription attachments[3]{};
    attachments[0] = {0,
                      VK_FORMAT_B8G8R8A8_UNORM,
                      samples,
                      VK_ATTACHMENT_LOAD_OP_CLEAR,
                      VK_ATTACHMENT_STORE_OP_DONT_CARE,
                      VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                      VK_ATTACHMENT_STORE_OP_DONT_CARE,
                      VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    attachments[1] = {0,
                      VK_FORMAT_D32_SFLOAT,
                      samples,
                      VK_ATTACHMENT_LOAD_OP_CLEAR,
                      VK_ATTACHMENT_STORE_OP_DONT_CARE,
                      VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                      VK_ATTACHMENT_STORE_OP_DONT_CARE,
                      VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    // Single-sample and stored, as a resolve target needs to be.
    attachments[2] = {0,
                      VK_FORMAT_B8G8R8A8_UNORM,
                      VK_SAMPLE_COUNT_1_BIT,
                      VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                      VK_ATTACHMENT_STORE_OP_STORE,
                      VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                      VK_ATTACHMENT_STORE_OP_DONT_CARE,
                      VK_IMAGE_LAYOUT_UNDEFINED,
                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference colourRef{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depthRef{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkAttachmentReference resolveRef{2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colourRef;
    subpass.pDepthStencilAttachment = &depthRef;
    // A resolve attachment is set only when colour is multisampled; with one sample the resolve
    // image still sits in the framebuffer, unused by the subpass.
    if (samples != VK_SAMPLE_COUNT_1_BIT) {
        subpass.pResolveAttachments = &resolveRef;
    }
    VkRenderPassCreateInfo passInfo{};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = 3;
    passInfo.pAttachments = attachments;
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    VkRenderPass pass = VK_NULL_HANDLE;
    // The render pass exists only to give the framebuffer something to check the views against.
    ASSERT_EQ(vkCreateRenderPass(device().device, &passInfo, nullptr, &pass), VK_SUCCESS);

    VkImageView views[] = {colour.view, depth.view, resolve.view};
    VkFramebufferCreateInfo framebufferInfo{};
    framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    framebufferInfo.renderPass = pass;
    framebufferInfo.attachmentCount = 3;
    framebufferInfo.pAttachments = views;
    framebufferInfo.width = 32;
    framebufferInfo.height = 16;
    framebufferInfo.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    // A view with the wrong usage, sample count or aspect would be reported at this call.
    EXPECT_EQ(vkCreateFramebuffer(device().device, &framebufferInfo, nullptr, &framebuffer), VK_SUCCESS);

    // The framebuffer goes before the render pass, and both before the images whose views they
    // use.
    vkDestroyFramebuffer(device().device, framebuffer, nullptr);
    vkDestroyRenderPass(device().device, pass, nullptr);
    for (Image* image : {&colour, &depth, &resolve}) {
        device().destroyImage(*image);
    }
}

TEST_F(DeviceImages, UnsupportedRequestsAreRefusedWithTheirDetails) {
    // The device's own limits for optimal-tiling D32 depth images give the sample counts and
    // extent used below.
    VkImageFormatProperties supported{};
    ASSERT_EQ(vkGetPhysicalDeviceImageFormatProperties(
                  device().physicalDevice, VK_FORMAT_D32_SFLOAT, VK_IMAGE_TYPE_2D, VK_IMAGE_TILING_OPTIMAL,
                  VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, 0, &supported),
              VK_SUCCESS);
    // Scans down from 64 past counts the device supports and stops at the highest unsupported one;
    // with counts 1, 2, 4 and 8 supported, 64 is kept at once, and if every count up to 64 is
    // supported it ends at 1 and the last check is skipped.
    VkSampleCountFlagBits unsupported = VK_SAMPLE_COUNT_64_BIT;
    while (unsupported != VK_SAMPLE_COUNT_1_BIT && (supported.sampleCounts & unsupported) != 0) {
        unsupported = static_cast<VkSampleCountFlagBits>(unsupported >> 1);
    }

    EXPECT_THROW(device().createImage(0, 16, VK_FORMAT_R8G8B8A8_SRGB), std::invalid_argument);
    // One past the largest height reported above.
    EXPECT_THROW(device().createImage(16, supported.maxExtent.height + 1, VK_FORMAT_R8G8B8A8_SRGB),
                 std::invalid_argument);
    // A usage of 0 is refused.
    EXPECT_THROW(device().createMultisampleImage(16, 16, VK_FORMAT_R8G8B8A8_UNORM, VK_SAMPLE_COUNT_1_BIT, 0,
                                                 VK_IMAGE_ASPECT_COLOR_BIT),
                 std::invalid_argument);
    // Two bits at once are not a single sample count.
    EXPECT_THROW(device().createColorImage(
                     16, 16, VK_FORMAT_R8G8B8A8_UNORM,
                     static_cast<VkSampleCountFlagBits>(VK_SAMPLE_COUNT_1_BIT | VK_SAMPLE_COUNT_4_BIT)),
                 std::invalid_argument);
    // A depth format cannot be a colour attachment.
    EXPECT_THROW(device().createColorImage(16, 16, VK_FORMAT_D32_SFLOAT, VK_SAMPLE_COUNT_1_BIT),
                 std::invalid_argument);
    if (unsupported != VK_SAMPLE_COUNT_1_BIT) {
        try {
            device().createDepthStencilImage(800, 600, VK_FORMAT_D32_SFLOAT, unsupported);
            ADD_FAILURE() << "an unsupported sample count was accepted";
        } catch (const std::invalid_argument& error) {
            // The message must name the size as 800x600 and the count as its numeric value
            // followed by " samples", e.g. "64 samples".
            EXPECT_NE(std::string(error.what()).find("800x600"), std::string::npos) << error.what();
            EXPECT_NE(std::string(error.what()).find(std::to_string(unsupported) + " samples"),
                      std::string::npos)
                << error.what();
        }
    }
}

TEST_F(DeviceImages, DestroyReleasesOnlyWhatIsSetAndNullsIt) {
    Image image = device().createImage(8, 8, VK_FORMAT_R8G8B8A8_SRGB);
    // destroyImage nulls each handle it releases but keeps width, height and format, and skips
    // handles already null.
    device().destroyImage(image);
    EXPECT_EQ(image.image, VK_NULL_HANDLE);
    EXPECT_EQ(image.memory, VK_NULL_HANDLE);
    EXPECT_EQ(image.view, VK_NULL_HANDLE);
    EXPECT_EQ(image.width, 8u);
    EXPECT_EQ(image.height, 8u);
    EXPECT_EQ(image.format, VK_FORMAT_R8G8B8A8_SRGB);
    // Again: nothing is left to release, so Vulkan sees no second destroy.
    device().destroyImage(image);

    // A record without memory of its own: the image and view go, the memory is freed by its real owner.
    Image owner = device().createImage(4, 4, VK_FORMAT_R8G8B8A8_SRGB);
    // borrowed shares owner's image and view; only its memory field is cleared.
    Image borrowed = owner;
    borrowed.memory = VK_NULL_HANDLE;
    device().destroyImage(borrowed);
    EXPECT_EQ(borrowed.image, VK_NULL_HANDLE);
    EXPECT_EQ(borrowed.view, VK_NULL_HANDLE);
    // owner's image and view went with borrowed, so only its memory is freed, directly, instead of
    // calling destroyImage on owner.
    vkFreeMemory(device().device, owner.memory, nullptr);
}

TEST_F(DeviceImages, UploadFillsTheWholeImageRowByRow) {
    // A 5×3 image takes 15 texels, filled and read back row by row.
    const uint32_t width = 5;
    const uint32_t height = 3;
    std::vector<uint32_t> texels(width * height);
    for (uint32_t i = 0; i < texels.size(); ++i) {
        // Alpha is 0xFF and the other bytes grow with i, so every texel differs; i = 2 gives
        // 0xFF020406.
        texels[i] = 0xFF000000u | (i * 0x00010203u);
    }
    Image image = device().createImage(width, height, VK_FORMAT_R8G8B8A8_UNORM);
    VkBuffer staging = stagingWith(device(), texels);

    device().uploadBufferToImage(image, staging);
    // uploadBufferToImage gives its one-shot command buffer back before returning.
    EXPECT_TRUE(device().commandBufferPools.empty());
    // The copy has finished, so the staging buffer may go before the image is read.
    device().destroyBuffer(staging);

    EXPECT_EQ(readImageTexels(device(), image), texels);
    device().destroyImage(image);
}

TEST_F(DeviceImages, OneByOneImageTakesTheFirstTexelAndAReuploadReplacesIt) {
    Image image = device().createImage(1, 1, VK_FORMAT_R8G8B8A8_UNORM);
    // first holds two texels; a 1×1 image takes only the first, so the second must not show up.
    VkBuffer first = stagingWith(device(), {0x80402010u, 0xFFFFFFFFu});
    device().uploadBufferToImage(image, first);
    EXPECT_EQ(readImageTexels(device(), image), std::vector<uint32_t>{0x80402010u});

    VkBuffer second = stagingWith(device(), {0x01020304u});
    // Uploading into an image already filled replaces its one texel.
    device().uploadBufferToImage(image, second);
    EXPECT_EQ(readImageTexels(device(), image), std::vector<uint32_t>{0x01020304u});

    // Both staging buffers stay alive until the image is no longer read.
    device().destroyBuffer(first);
    device().destroyBuffer(second);
    device().destroyImage(image);
}
