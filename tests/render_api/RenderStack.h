#pragma once

#include "ScreenCapture.h"
#include "WindowFixture.h"

#include "render_api/Device.h"
#include "render_api/Frame.h"
#include "render_api/Framebuffer.h"
#include "render_api/PipelineResourcePool.h"
#include "render_api/PipelineResourceSet.h"
#include "render_api/RenderPass.h"
#include "render_api/Renderer.h"
#include "render_api/Swapchain.h"
#include "render_api/UniformBuffer.h"

#include <shaderc/shaderc.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// The engine brought up behind a small window the way the application does it: on the window context,
// a descriptor pool with a frame and a texture set layout and their pipeline layouts, a frame uniform
// buffer and its set, swapchain, depth image, render pass, two frames, framebuffers and the renderer.
// Every colour attachment clears to clearColor. Needs an X server.
class RenderStack {
public:
    struct FrameData {
        float values[4];
    };

    static constexpr int width = 64;
    static constexpr int height = 64;
    static constexpr VkClearColorValue clearColor{{0.0f, 1.0f, 1.0f, 1.0f}};

    RenderStack();
    ~RenderStack();

    RenderStack(const RenderStack&) = delete;
    RenderStack& operator=(const RenderStack&) = delete;

    // Binding 0, stride 32, position at location 0: the layout of Vertex, enough for the test shaders.
    static Vantor::RenderAPI::VertexInputDesc vertexInput();

    // A vertex shader placing location 0 through the pushed model matrix, and a fragment shader writing
    // one colour: the pair every test material is made of.
    static const std::string vertexShaderSource;
    static std::string fragmentShaderSource(float red, float green, float blue);
    // SPIR-V words of a GLSL source, compiled without the renderer; throws with the compiler's message.
    static std::vector<uint32_t> spirv(const std::string& source, shaderc_shader_kind kind);

    // Draws the geometry with the material over the whole window through the renderer's frames, a few
    // times so that a picture is presented, then waits until both frames have finished.
    void drawAndWait(const Vantor::RenderAPI::Geometry& geometry,
                     const Vantor::RenderAPI::Material& material);

    // A screen capture once window pixel (x, y) shows `rgb` (each channel within `tolerance`): the sign
    // that the picture drawn last has arrived. After a generous time the capture is returned all the same,
    // for the test to find what is wrong with it.
    ScreenImage captureShowing(int x, int y, const std::vector<int>& rgb, int tolerance = 0) const;

    // One pixel of the window on a screen capture: red, green, blue.
    std::vector<int> pixel(const ScreenImage& screen, int x, int y) const;

    WindowContext context;
    Vantor::RenderAPI::Device* device = nullptr;
    Vantor::RenderAPI::PipelineResourcePool* resourcePool = nullptr;
    VkDescriptorSetLayout frameSetLayout = VK_NULL_HANDLE;
    VkDescriptorSetLayout textureSetLayout = VK_NULL_HANDLE;
    VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
    VkPipelineLayout texturedPipelineLayout = VK_NULL_HANDLE;
    std::shared_ptr<Vantor::RenderAPI::UniformBuffer<FrameData>> frameUniforms;
    std::shared_ptr<Vantor::RenderAPI::PipelineResourceSet> frameResources;
    Vantor::RenderAPI::Swapchain* swapchain = nullptr;
    Vantor::RenderAPI::Image depthImage{};
    Vantor::RenderAPI::RenderPass* renderPass = nullptr;
    std::array<Vantor::RenderAPI::Frame*, 2> frames{};
    std::vector<Vantor::RenderAPI::Framebuffer*> framebuffers;
    Vantor::RenderAPI::Renderer* renderer = nullptr;
};

// Ends gtest's capture of standard output and writes the captured text out again, so that validation
// messages among it still reach the test's output.
std::string endStdoutCapture();

} // namespace TestSupport
