/*
 * Builds the engine's one-subpass Vulkan render pass and records command lists into secondary
 * command buffers for it. configure and configureMultisample describe the attachments and hand
 * them to createOneSubpass, which adds the single external dependency and calls create; create
 * destroys any held pass first, so configuring again replaces it. generate resets and begins a
 * secondary buffer that continues this pass in a given framebuffer, then replays each list through
 * subpass. The held pass is destroyed by release and by the destructor, through the device given
 * at construction.
 */
#include "render_api/RenderPass.h"

#include "render_api/Device.h"
#include "render_api/Framebuffer.h"
#include "render_api/VulkanCheck.h"

#include <stdexcept>

namespace Vantor::RenderAPI {

namespace {

// Every attachment is cleared on load from an undefined layout, so nothing from an earlier frame
// is kept; stencil is never loaded or stored.
VkAttachmentDescription attachment(VkFormat format, VkSampleCountFlagBits samples,
                                   VkAttachmentStoreOp storeOp, VkImageLayout finalLayout) {
    VkAttachmentDescription description{};
    description.format = format;
    description.samples = samples;
    description.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    description.storeOp = storeOp;
    description.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    description.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    description.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    description.finalLayout = finalLayout;
    return description;
}

// Both frames in flight share the one depth image, so a frame's depth clear must wait for the depth
// writes of the frame before it, as well as for its colour attachment. Two frames in a row may also get
// the same swapchain image and with it the same multisampled colour image, whose layout change at the
// start of the pass must then come after the other frame's colour writes.
VkSubpassDependency externalDependency() {
    constexpr VkPipelineStageFlags depthStages =
        VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT;
    VkSubpassDependency dependency{};
    dependency.srcSubpass = VK_SUBPASS_EXTERNAL;
    dependency.dstSubpass = 0;
    dependency.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | depthStages;
    dependency.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | depthStages;
    dependency.srcAccessMask =
        VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    // Colour reads are in the destination as well as writes, so blended draws in this pass also
    // wait for the earlier writes.
    dependency.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                               VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    return dependency;
}

} // namespace

RenderPass::RenderPass(Device& owner) : device(&owner) {}

RenderPass::~RenderPass() {
    release();
}

// Does nothing once the handle is null, so calling it again, or destroying after it, destroys
// nothing twice.
void RenderPass::release() {
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->device, renderPass, nullptr);
        renderPass = VK_NULL_HANDLE;
    }
}

// Formats past the second are ignored. Depth contents are dropped after the pass, while the colour
// image is stored and left ready to present.
void RenderPass::configure(const std::vector<VkFormat>& formats) {
    if (formats.size() < 2) {
        throw std::invalid_argument("A render pass needs a colour and a depth format!");
    }
    const std::vector<VkAttachmentDescription> attachments{
        attachment(formats[0], VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_STORE_OP_STORE,
                   VK_IMAGE_LAYOUT_PRESENT_SRC_KHR),
        attachment(formats[1], VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                   VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL),
    };
    const VkAttachmentReference color{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    createOneSubpass(attachments, color, nullptr, depth);
}

// Draws go to the multisampled image at index 2, which the subpass resolves into the single-sample
// image at index 0 for presenting; depth takes the same sample count, as attachments of one
// subpass must share it.
void RenderPass::configureMultisample(VkFormat colorFormat, VkFormat depthFormat,
                                      VkSampleCountFlagBits samples) {
    const std::vector<VkAttachmentDescription> attachments{
        attachment(colorFormat, VK_SAMPLE_COUNT_1_BIT, VK_ATTACHMENT_STORE_OP_STORE,
                   VK_IMAGE_LAYOUT_PRESENT_SRC_KHR),
        attachment(depthFormat, samples, VK_ATTACHMENT_STORE_OP_DONT_CARE,
                   VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL),
        attachment(colorFormat, samples, VK_ATTACHMENT_STORE_OP_STORE,
                   VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL),
    };
    const VkAttachmentReference resolve{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference depth{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    const VkAttachmentReference color{2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    createOneSubpass(attachments, color, &resolve, depth);
}

// The references and the dependency are locals whose addresses go into the create info; they only
// need to live until create returns.
void RenderPass::createOneSubpass(const std::vector<VkAttachmentDescription>& attachments,
                                  const VkAttachmentReference& color, const VkAttachmentReference* resolve,
                                  const VkAttachmentReference& depth) {
    VkSubpassDescription subpassDescription{};
    subpassDescription.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpassDescription.colorAttachmentCount = 1;
    subpassDescription.pColorAttachments = &color;
    subpassDescription.pResolveAttachments = resolve;
    subpassDescription.pDepthStencilAttachment = &depth;
    const VkSubpassDependency dependency = externalDependency();

    VkRenderPassCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    info.attachmentCount = static_cast<uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpassDescription;
    info.dependencyCount = 1;
    info.pDependencies = &dependency;
    check(create(info), "vkCreateRenderPass");
}

// subpassCount is taken from the description even when creation fails.
VkResult RenderPass::create(const VkRenderPassCreateInfo& info) {
    release();
    subpassCount = info.subpassCount;
    return vkCreateRenderPass(device->device, &info, nullptr, &renderPass);
}

void RenderPass::generate(Framebuffer& framebuffer, const std::vector<std::vector<RenderCommand>>& lists,
                          VkCommandBuffer commandBuffer) const {
    // Discards the previous recording, so commands from an earlier frame never carry over.
    vkResetCommandBuffer(commandBuffer, 0);

    VkCommandBufferInheritanceInfo inheritance{};
    inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO;
    inheritance.renderPass = renderPass;
    inheritance.subpass = 0;
    inheritance.framebuffer = framebuffer.framebuffer;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    // RENDER_PASS_CONTINUE marks this secondary buffer as running wholly inside the pass named in
    // the inheritance info, so it must be executed from a primary buffer that began this pass.
    begin.flags = VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
    begin.pInheritanceInfo = &inheritance;
    vkBeginCommandBuffer(commandBuffer, &begin);

    // Every list goes into subpass 0: the render pass has no other.
    for (const std::vector<RenderCommand>& commands : lists) {
        subpass(commands, commandBuffer);
    }
    vkEndCommandBuffer(commandBuffer);
}

// Commands keep their list order; a Viewport or Scissor command stays in effect for later draws in
// the same buffer, including those of later lists.
void RenderPass::subpass(const std::vector<RenderCommand>& commands, VkCommandBuffer commandBuffer) const {
    for (const RenderCommand& command : commands) {
        command.generate(commandBuffer);
    }
}

} // namespace Vantor::RenderAPI
