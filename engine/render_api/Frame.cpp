#include "render_api/Frame.h"

#include "render_api/Device.h"
#include "render_api/Framebuffer.h"
#include "render_api/RenderPass.h"
#include "render_api/Swapchain.h"
#include "render_api/VulkanCheck.h"

#include <stdexcept>

namespace Vantor::RenderAPI {

Frame::Frame(Device& owner, const std::vector<RenderPass*>& passes, std::shared_ptr<PipelineResourceSet> set)
    : device(&owner), renderPasses(passes), resourceSet(std::move(set)) {
    const VkSemaphoreCreateInfo semaphoreInfo{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO, nullptr, 0};
    check(vkCreateSemaphore(device->device, &semaphoreInfo, nullptr, &imageAvailable), "vkCreateSemaphore");
    try {
        inFlight = createFence();
        for (RenderPass* renderPass : renderPasses) {
            commandQueues.emplace_back(renderPass->subpassCount);
            secondaryCommandBuffers.push_back(
                device->createCommandBuffer(CommandPoolType::Render, CommandBufferType::Secondary));
        }
        primaryCommandBuffer =
            device->createCommandBuffer(CommandPoolType::Render, CommandBufferType::Primary);
    } catch (...) {
        release();
        throw;
    }
}

Frame::~Frame() {
    release();
}

void Frame::release() {
    for (VkCommandBuffer commandBuffer : secondaryCommandBuffers) {
        device->destroyCommandBuffer(commandBuffer);
    }
    secondaryCommandBuffers.clear();
    if (primaryCommandBuffer != VK_NULL_HANDLE) {
        device->destroyCommandBuffer(primaryCommandBuffer);
        primaryCommandBuffer = VK_NULL_HANDLE;
    }
    vkDestroySemaphore(device->device, imageAvailable, nullptr);
    imageAvailable = VK_NULL_HANDLE;
    vkDestroyFence(device->device, inFlight, nullptr);
    inFlight = VK_NULL_HANDLE;
}

VkFence Frame::createFence() const {
    // Signalled, so that the first draw does not wait.
    const VkFenceCreateInfo info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO, nullptr, VK_FENCE_CREATE_SIGNALED_BIT};
    VkFence fence = VK_NULL_HANDLE;
    check(vkCreateFence(device->device, &info, nullptr, &fence), "vkCreateFence");
    return fence;
}

void Frame::add(uint32_t pass, uint32_t subpass, const RenderCommand& command) {
    commandQueues.at(pass).at(subpass).push_back(command);
}

void Frame::draw(std::vector<Framebuffer*>& framebuffers, Swapchain& swapchain, VkQueue queue) {
    // Caller errors are raised before the fence is touched, so the frame stays drawable.
    if (renderPasses.empty()) {
        throw std::out_of_range("Frame::draw: the frame has no render pass");
    }
    if (framebuffers.size() < swapchain.images.size()) {
        throw std::out_of_range("Frame::draw: fewer framebuffers than swapchain images");
    }

    check(vkWaitForFences(device->device, 1, &inFlight, VK_FALSE, UINT64_MAX), "vkWaitForFences");
    const uint32_t index = swapchain.acquireImageIndex(imageAvailable);
    if (index == Swapchain::noImage) {
        // No image to draw into (the surface is out of date or lost): drop this frame's commands and keep
        // the fence signalled so that the next draw does not wait for a submission that never happened.
        clearCommandQueues();
        return;
    }
    Framebuffer& framebuffer = *framebuffers.at(index);
    VkSemaphore renderFinished = swapchain.renderFinished.at(index);

    // Reset only now that a submission is sure to follow.
    vkResetFences(device->device, 1, &inFlight);
    vkResetCommandBuffer(primaryCommandBuffer, 0);
    for (size_t p = 0; p < renderPasses.size(); ++p) {
        renderPasses[p]->generate(framebuffer, commandQueues[p], secondaryCommandBuffers[p]);
    }

    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    vkBeginCommandBuffer(primaryCommandBuffer, &begin);
    // Each pass runs its own commands inside itself, in order, on the one framebuffer.
    for (uint32_t p = 0; p < renderPasses.size(); ++p) {
        beginRenderPass(p, framebuffer);
        vkCmdExecuteCommands(primaryCommandBuffer, 1, &secondaryCommandBuffers[p]);
        vkCmdEndRenderPass(primaryCommandBuffer);
    }
    vkEndCommandBuffer(primaryCommandBuffer);

    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &imageAvailable;
    submit.pWaitDstStageMask = &waitStage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &primaryCommandBuffer;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &renderFinished;
    const VkResult submitted = vkQueueSubmit(queue, 1, &submit, inFlight);
    if (submitted != VK_SUCCESS) {
        // The fence was reset for a submission that did not happen: put a signalled one in its place,
        // so that no later wait on this frame blocks for ever.
        vkDestroyFence(device->device, inFlight, nullptr);
        inFlight = VK_NULL_HANDLE;
        inFlight = createFence();
        clearCommandQueues();
        check(submitted, "vkQueueSubmit");
    }

    swapchain.present(index, renderFinished);
    clearCommandQueues();
}

void Frame::waitUntilDrawn() {
    vkWaitForFences(device->device, 1, &inFlight, VK_FALSE, UINT64_MAX);
    vkResetCommandBuffer(primaryCommandBuffer, 0);
}

void Frame::beginRenderPass(uint32_t pass, Framebuffer& framebuffer) const {
    VkRenderPassBeginInfo info{};
    info.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    info.renderPass = renderPasses.at(pass)->renderPass;
    info.framebuffer = framebuffer.framebuffer;
    info.renderArea.offset = {0, 0};
    if (!framebuffer.images.empty()) {
        info.renderArea.extent = {framebuffer.images[0].width, framebuffer.images[0].height};
    }
    info.clearValueCount = static_cast<uint32_t>(framebuffer.clearValues.size());
    info.pClearValues = framebuffer.clearValues.data();
    vkCmdBeginRenderPass(primaryCommandBuffer, &info, VK_SUBPASS_CONTENTS_SECONDARY_COMMAND_BUFFERS);
}

void Frame::endRenderPass() const {
    vkCmdEndRenderPass(primaryCommandBuffer);
}

void Frame::clearCommandQueues() {
    // Fresh lists rather than clear(): each frame's storage is given back.
    for (size_t p = 0; p < commandQueues.size(); ++p) {
        commandQueues[p] = std::vector<std::vector<RenderCommand>>(renderPasses[p]->subpassCount);
    }
}

} // namespace Vantor::RenderAPI
