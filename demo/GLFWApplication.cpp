/*
 * Brings up and tears down the window and the Vulkan engine stack behind the demo. Each
 * constructor hands bringUp a factory for its window; bringUp initialises GLFW, makes the window,
 * then initVantor builds, in order, the instance, surface, device, resource pool and layouts, the
 * frame uniform buffer and its set, the swapchain, depth image and render pass, two frames, one
 * framebuffer per swapchain image, and finally the renderer. destroyVantor waits for the device to
 * go idle, then releases these roughly in reverse, checking the members that may still be null.
 * That check lets release serve both the destructor and a constructor that threw part-way. run
 * calls the derived class's update once per poll of events.
 */
#include "GLFWApplication.h"

#include "render_api/Device.h"
#include "render_api/Frame.h"
#include "render_api/Framebuffer.h"
#include "render_api/Instance.h"
#include "render_api/PipelineResourcePool.h"
#include "render_api/PipelineResourceSet.h"
#include "render_api/RenderPass.h"
#include "render_api/Renderer.h"
#include "render_api/Swapchain.h"

#include <cstdlib>
#include <stdexcept>

using namespace Vantor::RenderAPI;

namespace {

void initGlfw() {
    // main has normally initialised GLFW already, and a second call then succeeds at once.
    if (glfwInit() != GLFW_TRUE) {
        std::exit(EXIT_FAILURE);
    }
}

// Listed in order of preference, and both pair an sRGB format with the sRGB non-linear colour
// space.
const VkSurfaceFormatKHR acceptableFormats[] = {
    {VK_FORMAT_R8G8B8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
    {VK_FORMAT_B8G8R8A8_SRGB, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR},
};

} // namespace

VkSurfaceFormatKHR GLFWApplicationDetail::findAcceptableSurfaceFormat(const Swapchain& swapchain) {
    for (const VkSurfaceFormatKHR& format : acceptableFormats) {
        if (swapchain.supportsFormat(format.format, format.colorSpace)) {
            return format;
        }
    }
    return acceptableFormats[0];
}

Device* GLFWApplicationDetail::chooseDevice(const std::vector<Device*>& devices,
                                            std::vector<std::string>* extensions) {
    // A lone device is returned without calling isSuitable, so it is never checked against the
    // extensions.
    if (devices.size() == 1) {
        return devices.front();
    }
    Device* firstSuitable = nullptr;
    for (Device* candidate : devices) {
        if (!candidate->isSuitable(extensions)) {
            continue;
        }
        // A suitable discrete GPU wins at once: devices [suitable integrated, suitable discrete]
        // give the second, and [suitable integrated, unsuitable discrete] give the first.
        if (candidate->isDiscreteGpu()) {
            return candidate;
        }
        if (firstSuitable == nullptr) {
            firstSuitable = candidate;
        }
    }
    if (firstSuitable == nullptr) {
        throw std::runtime_error("No suitable device found!");
    }
    return firstSuitable;
}

GLFWApplication::GLFWApplication(const Vantor::Core::Monitor& monitor, const std::string& title) {
    bringUp([&] { return new Vantor::Core::Window(monitor, title); });
}

GLFWApplication::GLFWApplication(int width, int height, const std::string& title) {
    bringUp([&] { return new Vantor::Core::Window(width, height, title); });
}

GLFWApplication::~GLFWApplication() {
    release();
}

void GLFWApplication::bringUp(const std::function<Vantor::Core::Window*()>& createWindow) {
    initGlfw();
    // A constructor that throws never gets its destructor run, so what was made is released here.
    try {
        window = createWindow();
        initVantor();
    } catch (...) {
        release();
        throw;
    }
}

void GLFWApplication::release() {
    destroyVantor();
    delete window;
    window = nullptr;
    // The window has terminated GLFW already; GLFW accepts a second termination.
    glfwTerminate();
}

void GLFWApplication::run() {
    while (!glfwWindowShouldClose(window->handle)) {
        glfwPollEvents();
        update();
    }
    // Waiting here means the teardown that follows run does not free resources the GPU may still
    // be using.
    if (renderer != nullptr) {
        renderer->waitForFramesToFinish();
    }
}

void GLFWApplication::initVantor() {
    instance = new Instance(false);

    // The surface has to exist before devices are enumerated, because enumerateDevices is given
    // it.
    if (glfwCreateWindowSurface(instance->instance, window->handle, nullptr, &surface) != VK_SUCCESS) {
        throw std::runtime_error("Failed to create window surface!");
    }
    // The swapchain and depth image are sized from the framebuffer in pixels, which can differ
    // from the window size given to the constructor.
    const auto width = static_cast<uint32_t>(window->framebufferWidth);
    const auto height = static_cast<uint32_t>(window->framebufferHeight);

    instance->enumerateDevices(surface, devices);

    // The same list goes to selectDevice and then to create, so the chosen device is created with
    // the extensions it was checked against.
    std::vector<std::string> extensions{"VK_KHR_swapchain", "VK_KHR_shader_non_semantic_info"};
    device = selectDevice(&extensions);
    device->create(&extensions);

    resourcePool = new PipelineResourcePool(device, 32);

    // Set 0, binding 0 holds the FrameUniforms block for all stages; pipelineLayout uses only this
    // set, while texturedPipelineLayout adds a fragment-stage combined image sampler as set 1.
    frameSetLayout = resourcePool->createResourceSetLayout(
        {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL, nullptr}});
    pipelineLayout = resourcePool->createPipelineLayout({frameSetLayout});

    textureSetLayout = resourcePool->createResourceSetLayout(
        {{0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}});
    texturedPipelineLayout = resourcePool->createPipelineLayout({frameSetLayout, textureSetLayout});

    frameUniforms = std::make_shared<UniformBuffer<FrameUniforms>>(device);
    frameResources =
        std::make_shared<PipelineResourceSet>(*device, frameSetLayout, *resourcePool,
                                              std::vector<std::shared_ptr<PipelineResource>>{frameUniforms});
    // Writes the uniform buffer into the descriptor set once, before any frame uses it.
    frameResources->update();

    // The one sample count is shared by the swapchain, the depth image and the render pass, so all
    // attachments match.
    const VkSampleCountFlagBits samples = device->getMaxUsableSampleCount();

    swapchain = new Swapchain(device);
    const VkSurfaceFormatKHR surfaceFormat = GLFWApplicationDetail::findAcceptableSurfaceFormat(*swapchain);
    swapchain->configure(width, height, surfaceFormat, samples);

    depthImage = device->createDepthStencilImage(width, height, VK_FORMAT_D32_SFLOAT, samples);

    renderPass = new RenderPass(*device);
    // A swapchain with no images yields an undefined colour format rather than an out-of-range
    // access.
    const VkFormat colorFormat =
        swapchain->images.empty() ? VK_FORMAT_UNDEFINED : swapchain->images[0].format;
    if (samples == VK_SAMPLE_COUNT_1_BIT) {
        renderPass->configure({colorFormat, depthImage.format});
    } else {
        renderPass->configureMultisample(colorFormat, depthImage.format, samples);
    }

    // Both frames share the one render pass and the one frame resource set.
    for (Frame*& frame : frames) {
        frame = new Frame(*device, {renderPass}, frameResources);
    }

    const std::vector<Image> images = swapchain->images;
    const std::vector<Image> multisampleImages = swapchain->multisampleImages;
    framebuffers.reserve(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        std::vector<Image> attachments{images[i], depthImage};
        // Attachment order is swapchain image, depth image, then the multisample colour image when
        // sampling is above one.
        if (samples != VK_SAMPLE_COUNT_1_BIT) {
            attachments.push_back(multisampleImages.at(i));
        }
        // Held before it is configured, so that the teardown releases it should configuring fail.
        auto* framebuffer = framebuffers.emplace_back(new Framebuffer(device, attachments));
        framebuffer->configure(*renderPass);
        if (!framebuffer->clearValues.empty()) {
            // Slot 0 clears colour to cyan and slot 1 clears depth to 1.0 with stencil 1; the size
            // checks skip any slot the render pass did not create.
            framebuffer->clearValues[0].color = {{0.0f, 1.0f, 1.0f, 1.0f}};
        }
        if (framebuffer->clearValues.size() >= 2) {
            framebuffer->clearValues[1].depthStencil = {1.0f, 1};
        }
    }

    renderer = new Renderer(*device, *swapchain, resourcePool, frames, framebuffers);
}

Device* GLFWApplication::selectDevice(std::vector<std::string>* extensions) {
    return GLFWApplicationDetail::chooseDevice(devices, extensions);
}

void GLFWApplication::waitForDeviceIdle() const {
    if (device != nullptr && device->device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device->device);
    }
}

void GLFWApplication::destroyVantor() {
    // Nothing is destroyed while the GPU may still be using it.
    waitForDeviceIdle();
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
    // The set is dropped before the uniform buffer is destroyed and before the pool it was
    // allocated from is deleted.
    frameResources.reset();
    if (frameUniforms) {
        frameUniforms->destroy();
    }
    delete resourcePool;
    delete swapchain;
    if (device != nullptr) {
        // The chosen device is destroyed before the list is deleted, and the list holds that same
        // device, since chooseDevice picked it from there.
        device->destroy();
    }
    for (Device* each : devices) {
        delete each;
    }
    // The surface needs the instance to be destroyed, so it goes just before the instance.
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(instance->instance, surface, nullptr);
    }
    delete instance;
}
