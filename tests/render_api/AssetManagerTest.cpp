#include "RenderStack.h"
#include "ScratchDirectory.h"

#include "render_api/Texture.h"
#include "renderer/AssetManager.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace Vantor::RenderAPI;
using TestSupport::RenderStack;

class AssetManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<Texture> load(const std::string& path) {
        return std::unique_ptr<Texture>(stack.renderer->assetManager->createTexture(path));
    }

    TestSupport::ScratchDirectory dir;
    RenderStack stack;
};

TEST_F(AssetManagerTest, UnreadableFilesGiveNoTextureQuietlyAndLeaveNothingMade) {
    const std::string cases[] = {dir.write("data/Textures/notes.png", "this is text\n"),
                                 "data/Textures/absent.png"};
    const size_t buffers = stack.device->buffers.size();
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        testing::internal::CaptureStdout();
        EXPECT_EQ(load(path), nullptr);
        EXPECT_EQ(TestSupport::endStdoutCapture(), "");
        EXPECT_EQ(stack.device->buffers.size(), buffers);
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

    const TestSupport::ScreenImage screen = TestSupport::captureScreen();
    const int left = RenderStack::width / 4;
    const int right = 3 * RenderStack::width / 4;
    const int top = RenderStack::height / 4;
    const int bottom = 3 * RenderStack::height / 4;
    EXPECT_EQ(stack.pixel(screen, left, top), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(stack.pixel(screen, right, top), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(stack.pixel(screen, left, bottom), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(stack.pixel(screen, right, bottom), (std::vector<int>{255, 255, 0}));
}

} // namespace
