#include "BoundedChild.h"
#include "RenderStack.h"
#include "ScratchDirectory.h"

#include "render_api/Texture.h"
#include "renderer/AssetManager.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <memory>

namespace {

using namespace Vantor::RenderAPI;
using TestSupport::RenderStack;

class AssetManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<Texture> load(const std::string& path) {
        return std::unique_ptr<Texture>(stack.renderer->assetManager->createTexture(path));
    }

    // What is wrong with loading `path`, which must give no texture, print nothing and leave no buffer.
    std::string refusalProblem(const std::string& path) {
        const size_t buffers = stack.device->buffers.size();
        testing::internal::CaptureStdout();
        const bool loaded = load(path) != nullptr;
        const std::string printed = testing::internal::GetCapturedStdout();
        if (loaded || !printed.empty() || stack.device->buffers.size() != buffers) {
            return "loaded " + std::to_string(loaded) + ", printed \"" + printed + "\", buffers " +
                   std::to_string(buffers) + " -> " + std::to_string(stack.device->buffers.size());
        }
        return "";
    }

    TestSupport::ScratchDirectory dir;
    RenderStack stack;
};

TEST_F(AssetManagerTest, UnreadableFilesGiveNoTextureQuietlyAndLeaveNothingMade) {
    std::filesystem::create_directories("data/Textures/folder.png");
    ASSERT_EQ(mkfifo("data/Textures/fifo.png", 0600), 0);
    const std::string cases[] = {
        dir.write("data/Textures/notes.png", "this is text\n"),
        "data/Textures/absent.png",
        "data/Textures/folder.png",
        "data/Textures/fifo.png", // opening it waits for a writer that never comes
        "/dev/zero",              // a device that never ends
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        // A load that blocks fails the case instead of hanging the suite.
        EXPECT_IN_BOUNDED_CHILD(60, refusalProblem(path));
    }
}

TEST_F(AssetManagerTest, TextureHoldsItsOwnSampledImage) {
    const size_t buffers = stack.device->buffers.size();
    const std::string path = dir.writePng("data/Textures/a.png", 2, 1, 3, {1, 2, 3, 4, 5, 6});
    const auto first = load(path);
    const auto second = load(path);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The staging buffers are gone again.
    EXPECT_EQ(stack.device->buffers.size(), buffers);

    EXPECT_EQ(first->resourceType, PipelineResourceType::Image);
    EXPECT_EQ(first->descriptorType, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER);
    EXPECT_EQ(first->image.width, 2u);
    EXPECT_EQ(first->image.height, 1u);
    EXPECT_EQ(first->image.format, VK_FORMAT_R8G8B8A8_SRGB);
    const VkDescriptorImageInfo info = first->getDescriptorInfo();
    EXPECT_EQ(info.sampler, first->sampler);
    EXPECT_EQ(info.imageView, first->image.view);
    EXPECT_EQ(info.imageLayout, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);

    // Loaded twice, two independent textures.
    EXPECT_NE(first->sampler, second->sampler);
    EXPECT_NE(first->image.image, second->image.image);
}

// A 2 x 2 RGB file drawn texel by texel over the window's four quarters: the top row of the file is the
// top of the image, and the missing alpha is 255 (the shader multiplies the colour by it).
TEST_F(AssetManagerTest, PixelsArriveTopRowFirstWithOpaqueAlpha) {
    const std::vector<uint8_t> texels{
        255, 0, 0,   0,   255, 0, // top: red, green
        0,   0, 255, 255, 255, 0, // bottom: blue, yellow
    };
    const std::string png = dir.writePng("data/Textures/quarters.png", 2, 2, 3, texels);
    const std::string vertex = dir.write("data/Shaders/vsh.glsl", RenderStack::vertexShaderSource);
    const std::string fragment = dir.write(
        "data/Shaders/fsh.glsl", "#version 450\n"
                                 "layout(set = 1, binding = 0) uniform sampler2D image;\n"
                                 "layout(location = 0) out vec4 outColor;\n"
                                 "void main() {\n"
                                 "    ivec2 texel = ivec2(gl_FragCoord.xy) * textureSize(image, 0) / " +
                                     std::to_string(RenderStack::width) +
                                     ";\n"
                                     "    vec4 t = texelFetch(image, texel, 0);\n"
                                     "    outColor = vec4(t.rgb * t.a, 1.0);\n"
                                     "}\n");
    Renderer& renderer = *stack.renderer;
    const uint32_t material =
        renderer.createMaterial(MaterialDesc{vertex, fragment, RenderStack::vertexInput(), {png}, {}},
                                stack.texturedPipelineLayout, *stack.frameResources, stack.textureSetLayout);
    // One triangle over the whole window.
    const uint32_t geometry = renderer.createGeometry(
        {{{-1.0f, -1.0f, 0.5f}, {}, {}}, {{3.0f, -1.0f, 0.5f}, {}, {}}, {{-1.0f, 3.0f, 0.5f}, {}, {}}},
        {0, 1, 2});
    stack.drawAndWait(renderer.getGeometry(geometry), renderer.getMaterial(material));

    const int left = RenderStack::width / 4;
    const int right = 3 * RenderStack::width / 4;
    const int top = RenderStack::height / 4;
    const int bottom = 3 * RenderStack::height / 4;
    const TestSupport::ScreenImage screen = stack.captureShowing(left, top, {255, 0, 0});
    EXPECT_EQ(stack.pixel(screen, left, top), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(stack.pixel(screen, right, top), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(stack.pixel(screen, left, bottom), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(stack.pixel(screen, right, bottom), (std::vector<int>{255, 255, 0}));
}

// Texture coordinates spanning the window: pixel x samples u = scale * x + offset, v likewise.
struct Stretch {
    double scale;
    double offset;
};

// The texture and the window are both sRGB: the sampler blends linear light, which the window encodes.
int shownLevel(double linear) {
    const double encoded = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
    return static_cast<int>(std::lround(encoded * 255.0));
}

class TextureSampling : public AssetManagerTest {
protected:
    // Draws the grey-level file over the whole window through a material that samples it as stretched.
    void show(int width, int height, const std::vector<uint8_t>& levels, Stretch stretch) {
        const std::string png = dir.writePng("data/Textures/grey.png", width, height, 1, levels);
        const std::string vertex = dir.write("data/Shaders/vsh.glsl", RenderStack::vertexShaderSource);
        const std::string fragment =
            dir.write("data/Shaders/fsh.glsl", "#version 450\n"
                                               "layout(set = 1, binding = 0) uniform sampler2D image;\n"
                                               "layout(location = 0) out vec4 outColor;\n"
                                               "void main() {\n"
                                               "    vec2 uv = (gl_FragCoord.xy - 0.5) * " +
                                                   std::to_string(stretch.scale) + " + " +
                                                   std::to_string(stretch.offset) +
                                                   ";\n"
                                                   "    outColor = vec4(texture(image, uv).rgb, 1.0);\n"
                                                   "}\n");
        Renderer& renderer = *stack.renderer;
        const uint32_t material = renderer.createMaterial(
            MaterialDesc{vertex, fragment, RenderStack::vertexInput(), {png}, {}},
            stack.texturedPipelineLayout, *stack.frameResources, stack.textureSetLayout);
        const uint32_t geometry = renderer.createGeometry(
            {{{-1.0f, -1.0f, 0.5f}, {}, {}}, {{3.0f, -1.0f, 0.5f}, {}, {}}, {{-1.0f, 3.0f, 0.5f}, {}, {}}},
            {0, 1, 2});
        stack.drawAndWait(renderer.getGeometry(geometry), renderer.getMaterial(material));
    }

    struct Sample {
        const char* what;
        int x;
        int y;
        double white; // share of white in linear light
    };
    void expectShown(const TestSupport::ScreenImage& screen, const std::vector<Sample>& samples) {
        for (const Sample& sample : samples) {
            SCOPED_TRACE(sample.what);
            for (int channel : stack.pixel(screen, sample.x, sample.y)) {
                EXPECT_NEAR(channel, shownLevel(sample.white), 3);
            }
        }
    }
};

// A 2 x 2 black and white checker, magnified 16 times and reaching past all four edges: between texel
// centres the colour is blended, and past an edge the texture starts again.
TEST_F(TextureSampling, MagnifiedTexelsBlendAndRepeatPastTheEdges) {
    show(2, 2, {0, 255, 255, 0}, {1.0 / 32.0, -0.5});
    const auto screen = stack.captureShowing(32, 24, std::vector<int>(3, shownLevel(0.5)), 3);
    expectShown(screen, {
                            {"the top-left texel's centre", 24, 24, 0.0},
                            {"a quarter of the way to its right neighbour", 28, 24, 0.25},
                            {"halfway between the two", 32, 24, 0.5},
                            {"halfway down to the texel below", 24, 32, 0.5},
                            {"a quarter texel past the right edge: the left column", 56, 24, 0.0},
                            {"a quarter texel past the bottom edge: the top row", 24, 56, 0.0},
                            {"on the right edge: half of either column", 48, 24, 0.5},
                            {"a quarter texel before the left edge: the right column", 8, 40, 0.0},
                        });
}

} // namespace
