#include "RenderStack.h"

#include "ChildProcess.h"

#include <shaderc/shaderc.hpp>
#include <stb/stb_image.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace TestSupport {

using namespace Vantor::RenderAPI;

RenderStack::RenderStack() {
    if (glfwInit() != GLFW_TRUE) {
        throw std::runtime_error("glfwInit failed (no X server?)");
    }
    window = std::make_unique<Vantor::Core::Window>(width, height, "render stack");
    instance = new Instance(true);
    if (glfwCreateWindowSurface(instance->instance, window->handle, nullptr, &surface) != VK_SUCCESS) {
        throw std::runtime_error("Failed to create window surface!");
    }
    instance->enumerateDevices(surface, devices);
    device = devices.at(0);
    std::vector<std::string> extensions{"VK_KHR_swapchain"};
    // Not every driver offers it; the tests do not need it.
    std::vector<std::string> nonSemanticInfo{"VK_KHR_shader_non_semantic_info"};
    if (device->isSuitable(&nonSemanticInfo)) {
        extensions.push_back(nonSemanticInfo[0]);
    }
    device->create(&extensions);

    resourcePool = new PipelineResourcePool(device, 32);
    frameSetLayout = resourcePool->createResourceSetLayout(
        {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL, nullptr}});
    pipelineLayout = resourcePool->createPipelineLayout({frameSetLayout});
    textureSetLayout = resourcePool->createResourceSetLayout(
        {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}});
    texturedPipelineLayout = resourcePool->createPipelineLayout({frameSetLayout, textureSetLayout});
    frameUniforms = std::make_shared<UniformBuffer<FrameData>>(device);
    frameResources =
        std::make_shared<PipelineResourceSet>(*device, frameSetLayout, *resourcePool,
                                              std::vector<std::shared_ptr<PipelineResource>>{frameUniforms});
    frameResources->update();

    const VkSampleCountFlagBits samples = device->getMaxUsableSampleCount();
    swapchain = new Swapchain(device);
    VkSurfaceFormatKHR format{VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    if (!swapchain->supportsFormat(format.format, format.colorSpace)) {
        format.format = VK_FORMAT_B8G8R8A8_SRGB;
    }
    swapchain->configure(window->framebufferWidth, window->framebufferHeight, format, samples);
    depthImage = device->createDepthStencilImage(window->framebufferWidth, window->framebufferHeight,
                                                 VK_FORMAT_D32_SFLOAT, samples);
    renderPass = new RenderPass(*device);
    if (samples == VK_SAMPLE_COUNT_1_BIT) {
        renderPass->configure({swapchain->images.at(0).format, depthImage.format});
    } else {
        renderPass->configureMultisample(swapchain->images.at(0).format, depthImage.format, samples);
    }
    for (Frame*& frame : frames) {
        frame = new Frame(*device, {renderPass}, frameResources);
    }
    for (size_t i = 0; i < swapchain->images.size(); ++i) {
        std::vector<Image> attachments{swapchain->images[i], depthImage};
        if (samples != VK_SAMPLE_COUNT_1_BIT) {
            attachments.push_back(swapchain->multisampleImages.at(i));
        }
        auto* framebuffer = new Framebuffer(device, attachments);
        framebuffer->configure(*renderPass);
        framebuffer->clearValues[0].color = clearColor;
        framebuffer->clearValues[1].depthStencil = {1.0f, 1};
        if (framebuffer->clearValues.size() > 2) {
            // The multisampled image is resolved into the presented one: its clear value is what shows.
            framebuffer->clearValues[2].color = clearColor;
        }
        framebuffers.push_back(framebuffer);
    }
    renderer = new Renderer(*device, *swapchain, resourcePool, frames, framebuffers);
}

RenderStack::~RenderStack() {
    if (device != nullptr && device->device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device->device);
    }
    for (Frame* frame : frames) {
        delete frame;
    }
    delete renderPass;
    for (Framebuffer* framebuffer : framebuffers) {
        delete framebuffer;
    }
    if (device != nullptr) {
        device->destroyImage(depthImage);
    }
    delete renderer;
    if (resourcePool != nullptr) {
        resourcePool->destroyPipelineLayout(pipelineLayout);
        resourcePool->destroyPipelineLayout(texturedPipelineLayout);
    }
    frameResources.reset();
    if (frameUniforms) {
        frameUniforms->destroy();
    }
    delete resourcePool;
    delete swapchain;
    if (device != nullptr) {
        device->destroy();
    }
    for (Device* each : devices) {
        delete each;
    }
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(instance->instance, surface, nullptr);
    }
    delete instance;
    window.reset();
    glfwTerminate();
}

VertexInputDesc RenderStack::vertexInput() {
    VertexInputDesc desc;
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
    return "#version 450\nlayout(location = 0) out vec4 outColor;\nvoid main() { outColor = vec4(" +
           std::to_string(red) + ", " + std::to_string(green) + ", " + std::to_string(blue) + ", 1.0); }\n";
}

std::vector<uint32_t> RenderStack::spirv(const std::string& source, shaderc_shader_kind kind) {
    const shaderc::Compiler compiler;
    const auto result = compiler.CompileGlslToSpv(source, kind, "test");
    if (result.GetCompilationStatus() != shaderc_compilation_status_success) {
        throw std::runtime_error(result.GetErrorMessage());
    }
    return {result.cbegin(), result.cend()};
}

void RenderStack::drawAndWait(const Geometry& geometry, const Material& material) {
    for (int i = 0; i < 3; ++i) {
        Frame* frame = renderer->getFrame();
        RenderCommand viewport{};
        viewport.type = RenderCommandType::Viewport;
        viewport.viewport = {0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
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
    renderer->waitForFramesToFinish();
    // Presentation reaches the X server after the GPU work.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
}

std::vector<int> RenderStack::pixel(const std::vector<uint8_t>& capture, int x, int y) {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {capture.at(i), capture.at(i + 1), capture.at(i + 2)};
}

std::vector<uint8_t> RenderStack::capture(const std::string& file) const {
    if (shell("import -window root " + file) != 0) {
        throw std::runtime_error("import failed");
    }
    int screenWidth = 0;
    int screenHeight = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load(file.c_str(), &screenWidth, &screenHeight, &channels, 3);
    if (pixels == nullptr) {
        throw std::runtime_error("cannot read the capture " + file);
    }
    int x = 0;
    int y = 0;
    glfwGetWindowPos(window->handle, &x, &y);
    std::vector<uint8_t> out;
    for (int row = y; row < y + height && row < screenHeight; ++row) {
        const stbi_uc* line = pixels + (static_cast<size_t>(row) * screenWidth + x) * 3;
        out.insert(out.end(), line, line + static_cast<size_t>(width) * 3);
    }
    stbi_image_free(pixels);
    return out;
}

} // namespace TestSupport
