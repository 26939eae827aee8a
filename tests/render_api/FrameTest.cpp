/*
 * Drives the engine's per-frame draw on a real window and checks how it treats queued commands,
 * caller errors and driver failures. The test program defines vkAcquireNextImageKHR, vkQueueSubmit
 * and vkQueuePresentKHR; each forwards to the driver through vkGetDeviceProcAddr unless a global
 * failure value is set, which lets a test inject an error. FrameTest builds a swapchain, a depth
 * image, a render pass, two Frames sharing that pass and one framebuffer per swapchain image, and
 * FrameCaptureTest repeats this with one or four samples to read the presented colour back from
 * the screen. The failure globals are reset in every SetUp, and TearDown waits for the device to
 * go idle before releasing anything.
 */
#include "ScreenCapture.h"
#include "WindowFixture.h"

#include "render_api/Frame.h"
#include "render_api/Framebuffer.h"
#include "render_api/RenderPass.h"
#include "render_api/Swapchain.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <stdexcept>

// Acquisition, submission and presentation are defined here, in the test program, so that a test can make
// one of them fail. Unless told otherwise each passes the call on to the driver.
namespace {

// Set in SetUp before any draw; real looks up driver entry points on this device.
VkDevice testDevice = VK_NULL_HANDLE;
VkResult acquireFailure = VK_SUCCESS; // returned without acquiring
VkResult submitFailure = VK_SUCCESS;  // returned without submitting
VkResult presentResult = VK_SUCCESS;  // returned after presenting

// Looks the function up again on every call.
template <typename F> F real(const char* name) {
    return reinterpret_cast<F>(vkGetDeviceProcAddr(testDevice, name));
}

} // namespace

VKAPI_ATTR VkResult VKAPI_CALL vkAcquireNextImageKHR(VkDevice device, VkSwapchainKHR swapchain,
                                                     uint64_t timeout, VkSemaphore semaphore, VkFence fence,
                                                     uint32_t* index) {
    // Returning early means no image is acquired and the semaphore is not signalled.
    if (acquireFailure != VK_SUCCESS) {
        return acquireFailure;
    }
    return real<PFN_vkAcquireNextImageKHR>("vkAcquireNextImageKHR")(device, swapchain, timeout, semaphore,
                                                                    fence, index);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueueSubmit(VkQueue queue, uint32_t count, const VkSubmitInfo* submits,
                                             VkFence fence) {
    if (submitFailure != VK_SUCCESS) {
        return submitFailure;
    }
    return real<PFN_vkQueueSubmit>("vkQueueSubmit")(queue, count, submits, fence);
}

VKAPI_ATTR VkResult VKAPI_CALL vkQueuePresentKHR(VkQueue queue, const VkPresentInfoKHR* info) {
    // The real present always runs first, so the image is still presented and its wait consumed;
    // only the reported result is replaced.
    const VkResult result = real<PFN_vkQueuePresentKHR>("vkQueuePresentKHR")(queue, info);
    return presentResult != VK_SUCCESS ? presentResult : result;
}

namespace {

using namespace Vantor::RenderAPI;

constexpr int width = 400;
constexpr int height = 300;

// The engine's bring-up from the swapchain to the framebuffers, multisampled unless a test asks for one
// sample. The presented image is attachment 0, or with multisampling the resolve of attachment 2: that one
// gets the colour to look for, and the other colour attachment a different one.
class FrameTest : public ::testing::Test {
protected:
    // Virtual so FrameCaptureTest can pick the sample count from its parameter.
    virtual VkSampleCountFlagBits samples() const { return VK_SAMPLE_COUNT_4_BIT; }

    void SetUp() override {
        testDevice = context.device->device;
        // The globals outlive each test in the process, so a failure left by one test must not
        // reach the next.
        acquireFailure = VK_SUCCESS;
        submitFailure = VK_SUCCESS;
        presentResult = VK_SUCCESS;
        const VkSampleCountFlagBits sampleCount = samples();
        swapchain = std::make_unique<Swapchain>(context.device);
        swapchain->configure(width, height, {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
                             sampleCount);
        depthImage =
            context.device->createDepthStencilImage(width, height, VK_FORMAT_D32_SFLOAT, sampleCount);
        renderPass = std::make_unique<RenderPass>(*context.device);
        // One sample uses a plain two-attachment pass; otherwise a multisample pass with a third
        // attachment.
        if (sampleCount == VK_SAMPLE_COUNT_1_BIT) {
            renderPass->configure({VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_D32_SFLOAT});
        } else {
            renderPass->configureMultisample(VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_D32_SFLOAT, sampleCount);
        }
        for (auto& frame : frames) {
            frame =
                std::make_unique<Frame>(*context.device, std::vector<RenderPass*>{renderPass.get()}, nullptr);
        }
        // shown is cyan, the colour FrameCaptureTest looks for; hidden is magenta, so clearing the
        // wrong attachment shows up.
        const VkClearColorValue shown{{0.0f, 1.0f, 1.0f, 1.0f}};
        const VkClearColorValue hidden{{1.0f, 0.0f, 1.0f, 1.0f}};
        for (size_t i = 0; i < swapchain->images.size(); ++i) {
            // Attachment order is swapchain image, depth, then the multisample image, matching the
            // clear value indices below.
            std::vector<Image> attachments{swapchain->images[i], depthImage};
            if (sampleCount != VK_SAMPLE_COUNT_1_BIT) {
                attachments.push_back(swapchain->multisampleImages[i]);
            }
            auto framebuffer = std::make_unique<Framebuffer>(context.device, attachments);
            framebuffer->configure(*renderPass);
            framebuffer->clearValues[0].color = sampleCount == VK_SAMPLE_COUNT_1_BIT ? shown : hidden;
            framebuffer->clearValues[1].depthStencil = {1.0f, 1};
            if (sampleCount != VK_SAMPLE_COUNT_1_BIT) {
                framebuffer->clearValues[2].color = shown;
            }
            // draw takes the plain pointers; ownership stays in ownedFramebuffers.
            framebuffers.push_back(framebuffer.get());
            ownedFramebuffers.push_back(std::move(framebuffer));
        }
    }

    void TearDown() override {
        // No frame may still be in flight when its objects are released; frames go before the
        // render pass and framebuffers, then the depth image and the swapchain.
        vkDeviceWaitIdle(context.device->device);
        for (auto& frame : frames) {
            frame.reset();
        }
        renderPass.reset();
        ownedFramebuffers.clear();
        context.device->destroyImage(depthImage);
        swapchain.reset();
    }

    bool fenceSignalled(const Frame& frame) const {
        // vkGetFenceStatus returns VK_SUCCESS only for a signalled fence.
        return vkGetFenceStatus(context.device->device, frame.inFlight) == VK_SUCCESS;
    }

    void draw(Frame& frame) { frame.draw(framebuffers, *swapchain, context.device->graphicsQueue); }

    // Declared first, so the window and device are made before the other members and destroyed
    // after them.
    TestSupport::WindowContext context{width, height, false};
    std::unique_ptr<Swapchain> swapchain;
    Image depthImage;
    std::unique_ptr<RenderPass> renderPass;
    std::array<std::unique_ptr<Frame>, 2> frames;
    std::vector<std::unique_ptr<Framebuffer>> ownedFramebuffers;
    std::vector<Framebuffer*> framebuffers;
};

TEST_F(FrameTest, QueuedCommandsGoOnlyIntoTheListsAndAreGoneAfterTheDraw) {
    Frame& frame = *frames[0];
    RenderCommand command;
    command.type = RenderCommandType::Viewport;
    command.viewport = {0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};

    frame.add(0, 0, command);
    // With one render pass and one secondary command buffer, either index past 0 throws
    // out_of_range and adds nothing.
    EXPECT_THROW(frame.add(1, 0, command), std::out_of_range);
    EXPECT_THROW(frame.add(0, 1, command), std::out_of_range);
    ASSERT_EQ(frame.commandQueues.size(), 1u);
    ASSERT_EQ(frame.commandQueues[0].size(), 1u);
    EXPECT_EQ(frame.commandQueues[0][0].size(), 1u);
    EXPECT_EQ(frame.secondaryCommandBuffers.size(), 1u);

    draw(frame);
    // The draw empties each command list but keeps the lists themselves.
    ASSERT_EQ(frame.commandQueues[0].size(), 1u);
    EXPECT_TRUE(frame.commandQueues[0][0].empty());
    // Waited on so TearDown never releases objects the GPU still uses.
    frame.waitUntilDrawn();
}

class FrameCaptureTest : public FrameTest, public ::testing::WithParamInterface<VkSampleCountFlagBits> {
protected:
    VkSampleCountFlagBits samples() const override { return GetParam(); }
};

TEST_P(FrameCaptureTest, FramesDrawnInTurnShowThePresentedClearColour) {
    // Tests running at the same time open windows on the same X server, mostly at the top left. So the
    // window moves to the bottom right, and each look raises it and draws it anew first.
    GLFWwindow* window = context.window->handle;
    glfwShowWindow(window);
    const GLFWvidmode* screenMode = glfwGetVideoMode(glfwGetPrimaryMonitor());
    ASSERT_NE(screenMode, nullptr);
    // Puts the window flush against the bottom right of the primary monitor.
    glfwSetWindowPos(window, screenMode->width - width, screenMode->height - height);

    const std::array<uint8_t, 3> cyan{0, 255, 255};
    std::array<std::array<uint8_t, 3>, 3> seen{};
    for (int attempt = 0; attempt < 5; ++attempt) {
        glfwFocusWindow(window);
        glfwPollEvents();
        // Six draws alternate between the two frames, so each is reused while the other may still
        // be in flight.
        for (int i = 0; i < 6; ++i) {
            draw(*frames[i % 2]);
        }
        frames[0]->waitUntilDrawn();
        frames[1]->waitUntilDrawn();

        int x = 0;
        int y = 0;
        glfwGetWindowPos(window, &x, &y);
        const TestSupport::ScreenImage screen = TestSupport::captureScreen();
        // Samples the centre and points just inside two opposite corners, in screen coordinates
        // from the window position.
        seen = {screen.at(x + width / 2, y + height / 2), screen.at(x + 1, y + 1),
                screen.at(x + width - 2, y + height - 2)};
        if (seen[0] == cyan && seen[1] == cyan && seen[2] == cyan) {
            break;
        }
    }
    EXPECT_EQ(seen[0], cyan) << "centre";
    EXPECT_EQ(seen[1], cyan) << "top left";
    EXPECT_EQ(seen[2], cyan) << "bottom right";
}

INSTANTIATE_TEST_SUITE_P(Samples, FrameCaptureTest,
                         ::testing::Values(VK_SAMPLE_COUNT_1_BIT, VK_SAMPLE_COUNT_4_BIT),
                         [](const ::testing::TestParamInfo<VkSampleCountFlagBits>& info) {
                             // Gives each instantiation a readable name instead of its enum value.
                             return info.param == VK_SAMPLE_COUNT_1_BIT ? "SingleSample" : "FourSamples";
                         });

TEST_F(FrameTest, CallerErrorsLeaveTheFrameDrawable) {
    Frame& frame = *frames[0];
    // One framebuffer short, so an acquired image index can have no framebuffer.
    std::vector<Framebuffer*> tooFew(framebuffers.begin(), framebuffers.end() - 1);
    EXPECT_THROW(frame.draw(tooFew, *swapchain, context.device->graphicsQueue), std::out_of_range);

    // A frame with no render pass refuses to draw.
    Frame withoutPass(*context.device, {}, nullptr);
    EXPECT_THROW(draw(withoutPass), std::out_of_range);

    // Neither refusal may leave the fence unsignalled, or the next draw on this frame would wait
    // forever.
    ASSERT_TRUE(fenceSignalled(frame));
    draw(frame);
    frame.waitUntilDrawn();
}

TEST_F(FrameTest, FrameCanBeDrawnAgainAfterWaitingForIt) {
    draw(*frames[0]);
    frames[0]->waitUntilDrawn();
    ASSERT_TRUE(fenceSignalled(*frames[0]));
    draw(*frames[0]);
    frames[0]->waitUntilDrawn();
}

TEST_F(FrameTest, SurfaceWithoutAnImageDropsTheFrameAndTheLoopGoesOn) {
    Frame& frame = *frames[0];
    frame.add(0, 0, RenderCommand{});
    // Both results drop the frame: queued commands are cleared and the fence stays signalled.
    for (VkResult failure : {VK_ERROR_OUT_OF_DATE_KHR, VK_ERROR_SURFACE_LOST_KHR}) {
        acquireFailure = failure;
        draw(frame);
        EXPECT_TRUE(frame.commandQueues[0][0].empty());
        ASSERT_TRUE(fenceSignalled(frame)); // else the next draw would wait for ever
    }
    acquireFailure = VK_SUCCESS;
    draw(frame);
    frame.waitUntilDrawn();
}

TEST_F(FrameTest, OutOfDatePresentationIsNotAnError) {
    // Every present reports out of date, and three draws over both frames must not throw.
    presentResult = VK_ERROR_OUT_OF_DATE_KHR;
    draw(*frames[0]);
    draw(*frames[1]);
    draw(*frames[0]);
    frames[0]->waitUntilDrawn();
    frames[1]->waitUntilDrawn();
}

TEST_F(FrameTest, DeviceFailuresAreRaisedWithTheFenceLeftSignalled) {
    acquireFailure = VK_ERROR_DEVICE_LOST;
    try {
        draw(*frames[0]);
        ADD_FAILURE() << "a lost device went unnoticed";
    } catch (const std::runtime_error& error) {
        // The message names the failing call and its result.
        EXPECT_STREQ(error.what(), "vkAcquireNextImageKHR failed: VK_ERROR_DEVICE_LOST");
    }
    EXPECT_TRUE(fenceSignalled(*frames[0]));

    acquireFailure = VK_SUCCESS;
    submitFailure = VK_ERROR_OUT_OF_DEVICE_MEMORY;
    // A failed submission is raised too, and its fence must still be signalled.
    EXPECT_THROW(draw(*frames[1]), std::runtime_error);
    ASSERT_TRUE(fenceSignalled(*frames[1]));
    frames[1]->waitUntilDrawn();

    // The acquisition before the failed submission signalled the image-available semaphore. Nothing waits
    // for it in a program that ends here, but the validation layer's submission checks crash when the
    // device is waited idle with such a signal outstanding, so an empty submission takes it.
    submitFailure = VK_SUCCESS;
    const VkPipelineStageFlags waitStage = VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT;
    VkSubmitInfo consume{};
    consume.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    consume.waitSemaphoreCount = 1;
    // Waits on the semaphore the last acquisition signalled, with no command buffers.
    consume.pWaitSemaphores = &frames[1]->imageAvailable;
    consume.pWaitDstStageMask = &waitStage;
    ASSERT_EQ(vkQueueSubmit(context.device->graphicsQueue, 1, &consume, VK_NULL_HANDLE), VK_SUCCESS);
}

} // namespace
