/*
 * Builds and tears down the render stack described in RenderStack.h, plus helpers to compile test
 * shaders, draw, and read pixels back from the screen. Construction runs in a fixed order: set
 * layouts and pipeline layouts from the resource pool, then the frame uniform set, then a
 * swapchain and depth image at the device's highest usable sample count. It goes on with a render
 * pass in the single-sample or multisample form to match, two frames, one framebuffer per
 * swapchain image, and finally the renderer over all of them. The destructor waits for the device
 * to go idle before freeing anything. drawAndWait submits frames through the renderer, and
 * captureShowing polls screen captures until a pixel matches.
 */
#include "RenderStack.h"

#include <gtest/gtest.h>
#include <shaderc/shaderc.hpp>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <stdexcept>
#include <thread>

namespace TestSupport {

using namespace Vantor::RenderAPI;

RenderStack::RenderStack() : context(width, height), device(context.device) {
    resourcePool = new PipelineResourcePool(device, 32);
    // Set 0 of both pipeline layouts: one uniform buffer at binding 0, visible to every stage.
    frameSetLayout = resourcePool->createResourceSetLayout(
        {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL, nullptr}});
    pipelineLayout = resourcePool->createPipelineLayout({frameSetLayout});
    textureSetLayout = resourcePool->createResourceSetLayout(
        {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}});
    // The textured layout adds the sampler set as set 1 after the frame set, so plain and textured
    // pipelines share set 0.
    texturedPipelineLayout = resourcePool->createPipelineLayout({frameSetLayout, textureSetLayout});
    frameUniforms = std::make_shared<UniformBuffer<FrameData>>(device);
    frameResources =
        std::make_shared<PipelineResourceSet>(*device, frameSetLayout, *resourcePool,
                                              std::vector<std::shared_ptr<PipelineResource>>{frameUniforms});
    frameResources->update();

    // One sample count serves the swapchain's colour images, the depth image and the render pass,
    // which must all agree.
    const VkSampleCountFlagBits samples = device->getMaxUsableSampleCount();
    swapchain = new Swapchain(device);
    VkSurfaceFormatKHR format{VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    // Falls back to BGRA with the same colour space when RGBA sRGB is not supported; the fallback
    // is not checked again.
    if (!swapchain->supportsFormat(format.format, format.colorSpace)) {
        format.format = VK_FORMAT_B8G8R8A8_SRGB;
    }
    swapchain->configure(context.window->framebufferWidth, context.window->framebufferHeight, format,
                         samples);
    depthImage = device->createDepthStencilImage(
        context.window->framebufferWidth, context.window->framebufferHeight, VK_FORMAT_D32_SFLOAT, samples);
    renderPass = new RenderPass(*device);
    // Single-sample form for 1 sample; any higher count takes the multisample form with that
    // count.
    if (samples == VK_SAMPLE_COUNT_1_BIT) {
        renderPass->configure({swapchain->images.at(0).format, depthImage.format});
    } else {
        renderPass->configureMultisample(swapchain->images.at(0).format, depthImage.format, samples);
    }
    // Both frames are given the one render pass and share the frame resource set.
    for (Frame*& frame : frames) {
        frame = new Frame(*device, {renderPass}, frameResources);
    }
    for (size_t i = 0; i < swapchain->images.size(); ++i) {
        // Attachments in render pass order: the presented image as 0, depth as 1, and in the
        // multisample case the multisampled image as 2.
        std::vector<Image> attachments{swapchain->images[i], depthImage};
        if (samples != VK_SAMPLE_COUNT_1_BIT) {
            attachments.push_back(swapchain->multisampleImages.at(i));
        }
        auto* framebuffer = new Framebuffer(device, attachments);
        framebuffer->configure(*renderPass);
        framebuffer->clearValues[0].color = clearColor;
        // Depth clears to 1.0, the far end, against which a LESS comparison lets the first
        // fragment pass.
        framebuffer->clearValues[1].depthStencil = {1.0f, 1};
        // A third clear value exists only when there is a third attachment, that is, in the
        // multisample case.
        if (framebuffer->clearValues.size() > 2) {
            // The multisampled image is resolved into the presented one: its clear value is what shows.
            framebuffer->clearValues[2].color = clearColor;
        }
        framebuffers.push_back(framebuffer);
    }
    renderer = new Renderer(*device, *swapchain, resourcePool, frames, framebuffers);
}

RenderStack::~RenderStack() {
    // Waits for all GPU work first, since submitted commands may still use the frames,
    // framebuffers and images freed below.
    vkDeviceWaitIdle(device->device);
    for (Frame* frame : frames) {
        delete frame;
    }
    delete renderPass;
    for (Framebuffer* framebuffer : framebuffers) {
        delete framebuffer;
    }
    device->destroyImage(depthImage);
    delete renderer;
    resourcePool->destroyPipelineLayout(pipelineLayout);
    resourcePool->destroyPipelineLayout(texturedPipelineLayout);
    // Drops this reference to the set; the frames holding the others were deleted above, before
    // the uniform buffer and the pool go.
    frameResources.reset();
    frameUniforms->destroy();
    delete resourcePool;
    delete swapchain;
}

VertexInputDesc RenderStack::vertexInput() {
    VertexInputDesc desc;
    // Stride 32 with one vec3 at offset 0: the remaining 20 bytes of each vertex are skipped.
    desc.addBinding({0, 32, VK_VERTEX_INPUT_RATE_VERTEX});
    desc.addAttributes({{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}});
    return desc;
}

const std::string RenderStack::vertexShaderSource = R"(#version 450
layout(location = 0) in vec3 position;
layout(push_constant) uniform Push { mat4 model; mat4 normalMatrix; } push;
void main() { gl_Position = push.model * vec4(position, 1.0); }
)";

std::string RenderStack::fragmentShaderSource(float red, float green, float blue) {
    // std::to_string prints each channel with six decimals, for example 1 as 1.000000, which is a
    // valid GLSL float literal.
    return "#version 450\nlayout(location = 0) out vec4 outColor;\nvoid main() { outColor = vec4(" +
           std::to_string(red) + ", " + std::to_string(green) + ", " + std::to_string(blue) + ", 1.0); }\n";
}

std::vector<uint32_t> RenderStack::spirv(const std::string& source, shaderc_shader_kind kind) {
    const shaderc::Compiler compiler;
    // "test" is the input file name shaderc uses in its messages.
    const auto result = compiler.CompileGlslToSpv(source, kind, "test");
    if (result.GetCompilationStatus() != shaderc_compilation_status_success) {
        throw std::runtime_error(result.GetErrorMessage());
    }
    // The compilation result iterates over 32-bit SPIR-V words, copied here into the returned
    // vector.
    return {result.cbegin(), result.cend()};
}

void RenderStack::drawAndWait(const Geometry& geometry, const Material& material) {
    // Three frames are submitted through the two frame objects, so at least one of them is used
    // twice before waiting.
    for (int i = 0; i < 3; ++i) {
        Frame* frame = renderer->getFrame();
        RenderCommand viewport{};
        viewport.type = RenderCommandType::Viewport;
        viewport.viewport = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
        // Viewport and scissor come before the draw in the list, because the pipeline leaves both
        // as dynamic state.
        frame->add(0, 0, viewport);
        RenderCommand scissor{};
        scissor.type = RenderCommandType::Scissor;
        scissor.scissor = {{0, 0}, {static_cast<uint32_t>(width), static_cast<uint32_t>(height)}};
        frame->add(0, 0, scissor);
        RenderCommand draw{};
        draw.type = RenderCommandType::Draw;
        draw.draw.geometry = geometry;
        draw.draw.material = material;
        frame->add(0, 0, draw);
        renderer->drawFrame(*frame);
    }
    // Returns once the GPU has finished the submitted frames, so a capture afterwards only waits
    // for presentation.
    renderer->waitForFramesToFinish();
}

ScreenImage RenderStack::captureShowing(int x, int y, const std::vector<int>& rgb, int tolerance) const {
    // A presented picture reaches the X server some time after the GPU work, later on a busy machine.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        // Takes a fresh capture every 20 ms until the pixel matches or 30 seconds have passed; the
        // last capture is returned either way.
        ScreenImage screen = captureScreen();
        const std::vector<int> shown = pixel(screen, x, y);
        bool showing = true;
        // Only as many channels as rgb holds are compared, so an empty rgb matches at once.
        for (size_t c = 0; c < rgb.size(); ++c) {
            showing = showing && std::abs(shown[c] - rgb[c]) <= tolerance;
        }
        // The deadline is checked only after a capture, so at least one capture is always taken.
        if (showing || std::chrono::steady_clock::now() > deadline) {
            return screen;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::string endStdoutCapture() {
    // Must follow a matching gtest CaptureStdout call.
    const std::string captured = testing::internal::GetCapturedStdout();
    std::cout << captured << std::flush;
    return captured;
}

std::vector<int> RenderStack::pixel(const ScreenImage& screen, int x, int y) const {
    int left = 0;
    int top = 0;
    // Screen coordinates are the window position plus (x, y): a window at (100, 50) reads pixel
    // (2, 3) from (102, 53) of the capture.
    glfwGetWindowPos(context.window->handle, &left, &top);
    const std::array<uint8_t, 3> rgb = screen.at(left + x, top + y);
    return {rgb[0], rgb[1], rgb[2]};
}

} // namespace TestSupport
