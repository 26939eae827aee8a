/*
 * Tests RenderPass by defining, in the test program itself, the Vulkan entry points it calls. The
 * create and destroy hooks copy each render pass description into created and destroyed before
 * forwarding to the driver's function found through vkGetDeviceProcAddr. The command-buffer hooks
 * only append a line of text to recorded. RenderPassTest clears these globals in SetUp, so each
 * test sees only its own calls. The configure tests read back attachments, subpass references and
 * the single external dependency; the parameterised generate tests compare the recorded call
 * sequence and the inheritance info given to begin.
 */
#include "VulkanFixture.h"

#include "render_api/Framebuffer.h"
#include "render_api/RenderPass.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

// vkCreateRenderPass and vkDestroyRenderPass are defined here, in the test program, so the render pass
// descriptions can be read back; both pass the call on to the driver. The recording calls are defined here
// too, and only noted: generate is checked against a command buffer that does not exist.
namespace {

// What vkBeginCommandBuffer last received: the usage flags plus the inheritance fields of a buffer
// recorded inside a render pass.
struct RecordedBegin {
    VkCommandBufferUsageFlags flags = 0;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    uint32_t subpass = 0;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkBool32 occlusionQueries = VK_FALSE;
};

// Globals, because the hooks have fixed Vulkan signatures with no user pointer through which to
// reach a fixture.
std::vector<std::string> recorded;
RecordedBegin begun;

// A copy of one vkCreateRenderPass call: only the first subpass is kept, and subpassCount records
// how many there were.
struct RecordedPass {
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colors;
    std::vector<VkAttachmentReference> resolves;
    // Copied by value from pDepthStencilAttachment, so the hook requires every pass created in
    // these tests to have a depth reference.
    VkAttachmentReference depth{};
    uint32_t subpassCount = 0;
    std::vector<VkSubpassDependency> dependencies;
    VkRenderPass handle = VK_NULL_HANDLE;
};

std::vector<RecordedPass> created;
std::vector<VkRenderPass> destroyed;

// Copies count items into a vector; a null pointer gives an empty vector whatever count says,
// which is how an absent resolve list reads as empty.
template <typename T> std::vector<T> copy(const T* items, uint32_t count) {
    return items == nullptr ? std::vector<T>{} : std::vector<T>(items, items + count);
}

} // namespace

VKAPI_ATTR VkResult VKAPI_CALL vkCreateRenderPass(VkDevice device, const VkRenderPassCreateInfo* info,
                                                  const VkAllocationCallbacks* allocator,
                                                  VkRenderPass* pass) {
    RecordedPass record;
    record.attachments = copy(info->pAttachments, info->attachmentCount);
    record.subpassCount = info->subpassCount;
    // Reads only subpass 0, so pSubpasses must hold at least one entry.
    const VkSubpassDescription& subpass = info->pSubpasses[0];
    record.colors = copy(subpass.pColorAttachments, subpass.colorAttachmentCount);
    // Resolve references use the colour count, because in Vulkan pResolveAttachments is either
    // null or colorAttachmentCount entries long.
    record.resolves = copy(subpass.pResolveAttachments, subpass.colorAttachmentCount);
    record.depth = *subpass.pDepthStencilAttachment;
    record.dependencies = copy(info->pDependencies, info->dependencyCount);
    // Calling vkCreateRenderPass by name here would reach this hook again; the pointer looked up
    // through the device reaches the driver.
    const auto real =
        reinterpret_cast<PFN_vkCreateRenderPass>(vkGetDeviceProcAddr(device, "vkCreateRenderPass"));
    const VkResult result = real(device, info, allocator, pass);
    // Read after the real call has written the new handle; the record is stored whatever result
    // the driver returned.
    record.handle = *pass;
    created.push_back(record);
    return result;
}

VKAPI_ATTR void VKAPI_CALL vkDestroyRenderPass(VkDevice device, VkRenderPass pass,
                                               const VkAllocationCallbacks* allocator) {
    // Noted before forwarding, so the order of destroys can be compared with the order of creates.
    destroyed.push_back(pass);
    const auto real =
        reinterpret_cast<PFN_vkDestroyRenderPass>(vkGetDeviceProcAddr(device, "vkDestroyRenderPass"));
    real(device, pass, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL vkResetCommandBuffer(VkCommandBuffer, VkCommandBufferResetFlags) {
    recorded.push_back("reset");
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL vkBeginCommandBuffer(VkCommandBuffer, const VkCommandBufferBeginInfo* info) {
    recorded.push_back("begin");
    // Dereferenced without a check: generate must pass inheritance info, as a buffer continuing a
    // render pass does.
    const VkCommandBufferInheritanceInfo& inheritance = *info->pInheritanceInfo;
    begun = {info->flags, inheritance.renderPass, inheritance.subpass, inheritance.framebuffer,
             inheritance.occlusionQueryEnable};
    return VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL vkEndCommandBuffer(VkCommandBuffer) {
    recorded.push_back("end");
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL vkCmdSetViewport(VkCommandBuffer, uint32_t, uint32_t, const VkViewport* viewport) {
    // Only the width is noted, truncated to int, which is enough to tell the test's commands
    // apart: viewport(3) records as "viewport 3".
    recorded.push_back("viewport " + std::to_string(int(viewport->width)));
}

VKAPI_ATTR void VKAPI_CALL vkCmdSetScissor(VkCommandBuffer, uint32_t, uint32_t, const VkRect2D* scissor) {
    recorded.push_back("scissor " + std::to_string(scissor->extent.width));
}

namespace {

using namespace Vantor::RenderAPI;

// Builds a Viewport command whose width is the only value the recording hook prints.
RenderCommand viewport(float width) {
    RenderCommand command;
    command.type = RenderCommandType::Viewport;
    command.viewport = {0.0f, 0.0f, width, 1.0f, 0.0f, 1.0f};
    return command;
}

// Builds a Scissor command whose extent width is the only value the recording hook prints.
RenderCommand scissor(uint32_t width) {
    RenderCommand command;
    command.type = RenderCommandType::Scissor;
    command.scissor = {{0, 0}, {width, 1}};
    return command;
}

constexpr VkFormat color = VK_FORMAT_B8G8R8A8_SRGB;
constexpr VkFormat depth = VK_FORMAT_D32_SFLOAT;

class RenderPassTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        // The globals outlive each test, so they are emptied after the base setup and before the
        // test body runs.
        created.clear();
        destroyed.clear();
        recorded.clear();
        begun = {};
    }

    // Every attachment clears on load, ignores stencil and starts in an undefined layout; only
    // format, samples, store op and final layout vary between attachments.
    static void expectAttachment(const VkAttachmentDescription& a, VkFormat format,
                                 VkSampleCountFlagBits samples, VkAttachmentStoreOp store,
                                 VkImageLayout finalLayout) {
        EXPECT_EQ(a.format, format);
        EXPECT_EQ(a.samples, samples);
        EXPECT_EQ(a.loadOp, VK_ATTACHMENT_LOAD_OP_CLEAR);
        EXPECT_EQ(a.storeOp, store);
        EXPECT_EQ(a.stencilLoadOp, VK_ATTACHMENT_LOAD_OP_DONT_CARE);
        EXPECT_EQ(a.stencilStoreOp, VK_ATTACHMENT_STORE_OP_DONT_CARE);
        EXPECT_EQ(a.initialLayout, VK_IMAGE_LAYOUT_UNDEFINED);
        EXPECT_EQ(a.finalLayout, finalLayout);
    }

    // The depth image is shared by both frames in flight, and so is a multisampled colour image when
    // both get the same swapchain image: the start of one frame's pass must wait for the writes of the
    // other.
    static void expectOrderedAfterEarlierFrames(const RecordedPass& pass) {
        // Exactly one dependency, running from outside the pass into subpass 0.
        ASSERT_EQ(pass.dependencies.size(), 1u);
        const VkSubpassDependency& d = pass.dependencies[0];
        EXPECT_EQ(d.srcSubpass, VK_SUBPASS_EXTERNAL);
        EXPECT_EQ(d.dstSubpass, 0u);
        EXPECT_TRUE(d.srcStageMask & VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT);
        EXPECT_TRUE(d.srcStageMask & VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT);
        EXPECT_TRUE(d.dstStageMask & VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT);
        EXPECT_TRUE(d.srcAccessMask & VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
        EXPECT_TRUE(d.srcAccessMask & VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
        EXPECT_EQ(d.dstAccessMask & VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT,
                  VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
        EXPECT_TRUE(d.dstAccessMask & VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT);
    }
};

// In the single-sample form attachment 0 is the colour target that is presented and attachment 1
// is depth, with no resolve list.
TEST_F(RenderPassTest, SingleSampleFormPresentsAttachmentZero) {
    RenderPass pass(*vulkan->device);
    // subpassCount stays 0 until configure has created a pass.
    EXPECT_EQ(pass.subpassCount, 0u);
    pass.configure({color, depth});

    ASSERT_EQ(created.size(), 1u);
    const RecordedPass& r = created[0];
    EXPECT_EQ(pass.renderPass, r.handle);
    EXPECT_EQ(pass.subpassCount, 1u);
    ASSERT_EQ(r.attachments.size(), 2u);
    expectAttachment(r.attachments[0], color, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_STORE_OP_STORE,
                     VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    // Depth is not stored after the pass, since only colour is presented.
    expectAttachment(r.attachments[1], depth, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                     VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    ASSERT_EQ(r.colors.size(), 1u);
    EXPECT_EQ(r.colors[0].attachment, 0u);
    EXPECT_EQ(r.colors[0].layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    EXPECT_TRUE(r.resolves.empty());
    EXPECT_EQ(r.depth.attachment, 1u);
    EXPECT_EQ(r.depth.layout, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    expectOrderedAfterEarlierFrames(r);
}

// With four samples, attachment 2 is the multisampled colour target that is drawn into, and the
// subpass resolves it into single-sample attachment 0 for presenting; depth is multisampled as
// well.
TEST_F(RenderPassTest, MultisampleFormResolvesAttachmentTwoIntoZero) {
    RenderPass pass(*vulkan->device);
    pass.configureMultisample(color, depth, VK_SAMPLE_COUNT_4_BIT);

    ASSERT_EQ(created.size(), 1u);
    const RecordedPass& r = created[0];
    EXPECT_EQ(pass.subpassCount, 1u);
    ASSERT_EQ(r.attachments.size(), 3u);
    expectAttachment(r.attachments[0], color, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_STORE_OP_STORE,
                     VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    expectAttachment(r.attachments[1], depth, VK_SAMPLE_COUNT_4_BIT, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                     VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL);
    expectAttachment(r.attachments[2], color, VK_SAMPLE_COUNT_4_BIT, VK_ATTACHMENT_STORE_OP_STORE,
                     VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    ASSERT_EQ(r.colors.size(), 1u);
    EXPECT_EQ(r.colors[0].attachment, 2u);
    ASSERT_EQ(r.resolves.size(), 1u);
    EXPECT_EQ(r.resolves[0].attachment, 0u);
    EXPECT_EQ(r.resolves[0].layout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
    EXPECT_EQ(r.depth.attachment, 1u);
    expectOrderedAfterEarlierFrames(r);
}

// Reconfiguring must destroy the first handle exactly once before creating the second, and the
// destructor then destroys only the second.
TEST_F(RenderPassTest, ConfiguringAgainDestroysTheFirstPassOnceBeforeMakingTheNext) {
    {
        RenderPass pass(*vulkan->device);
        pass.configure({color, depth});
        pass.configureMultisample(color, depth, VK_SAMPLE_COUNT_4_BIT);
        ASSERT_EQ(created.size(), 2u);
        EXPECT_EQ(destroyed, std::vector<VkRenderPass>{created[0].handle});
        EXPECT_EQ(pass.renderPass, created[1].handle);
    }
    // The destructor has run at the end of the scope: the list holds both handles in creation
    // order, each once.
    EXPECT_EQ(destroyed, (std::vector<VkRenderPass>{created[0].handle, created[1].handle}));
}

// A single format is refused with invalid_argument before any render pass is created, leaving
// renderPass null.
TEST_F(RenderPassTest, FewerThanTwoFormatsAreRefused) {
    RenderPass pass(*vulkan->device);
    EXPECT_THROW(pass.configure({color}), std::invalid_argument);
    EXPECT_TRUE(created.empty());
    EXPECT_EQ(pass.renderPass, VK_NULL_HANDLE);
}

struct GenerateCase {
    const char* name;
    std::vector<std::vector<RenderCommand>> lists;
    std::vector<std::string> expected;
};

// Lets gtest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const GenerateCase& c, std::ostream* out) {
    *out << c.name;
}

class RenderPassGenerateTest : public RenderPassTest, public ::testing::WithParamInterface<GenerateCase> {};

// Expects reset, begin, then every command of every list in order, then end; empty lists add
// nothing between begin and end.
TEST_P(RenderPassGenerateTest, RecordsEveryListInOrderInsideTheFramebuffer) {
    RenderPass pass(*vulkan->device);
    pass.configure({color, depth});
    // A framebuffer with no attachments and a made-up handle: generate only passes the handle on
    // into the inheritance info.
    Framebuffer framebuffer(vulkan->device, {});
    framebuffer.framebuffer = reinterpret_cast<VkFramebuffer>(uintptr_t(0x1234));
    // A made-up handle; none of the recording hooks use their command buffer argument.
    const auto commandBuffer = reinterpret_cast<VkCommandBuffer>(uintptr_t(0x10));

    pass.generate(framebuffer, GetParam().lists, commandBuffer);
    framebuffer.framebuffer = VK_NULL_HANDLE; // it was never made

    EXPECT_EQ(recorded, GetParam().expected);
    // RENDER_PASS_CONTINUE marks a buffer recorded entirely inside a render pass, which is why the
    // inheritance info must carry the pass, subpass 0 and the framebuffer.
    EXPECT_EQ(begun.flags, VkCommandBufferUsageFlags(VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT));
    EXPECT_EQ(begun.renderPass, pass.renderPass);
    EXPECT_EQ(begun.subpass, 0u);
    EXPECT_EQ(begun.framebuffer, reinterpret_cast<VkFramebuffer>(uintptr_t(0x1234)));
    EXPECT_EQ(begun.occlusionQueries, VK_FALSE);
}

// The last argument names each generated test after the case's name field, so failures read as
// NoLists, EmptyLists or TwoLists.
INSTANTIATE_TEST_SUITE_P(
    Lists, RenderPassGenerateTest,
    ::testing::Values(GenerateCase{"NoLists", {}, {"reset", "begin", "end"}},
                      GenerateCase{"EmptyLists", {{}, {}}, {"reset", "begin", "end"}},
                      GenerateCase{"TwoLists",
                                   {{viewport(1), scissor(2)}, {viewport(3)}},
                                   {"reset", "begin", "viewport 1", "scissor 2", "viewport 3", "end"}}),
    [](const ::testing::TestParamInfo<GenerateCase>& info) { return std::string(info.param.name); });

} // namespace
