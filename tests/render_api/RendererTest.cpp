/*
 * Exercises the renderer's shader cache, geometry and material tables, frame hand-out and drawing
 * against a RenderStack built inside a scratch working directory. The fixture writes the shader
 * and texture files, and plain() and textured() build material descriptions from them. create()
 * picks the pipeline layout and texture set layout that match a description. Most tests read the
 * renderer's and device's tables straight after each call. They check reference counts and id
 * counters, and that failed or refused calls leave every table as it was.
 */
#include "BoundedChild.h"
#include "RenderStack.h"
#include "ScratchDirectory.h"

#include "render_api/Texture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace {

using namespace Vantor::RenderAPI;
using TestSupport::RenderStack;

class RendererTest : public ::testing::Test {
protected:
    // The body runs after every member is built, the stack included, so the files exist before any
    // test asks for a shader.
    RendererTest() {
        dir.write(vertexPath, RenderStack::vertexShaderSource);
        dir.write(fragmentPath, RenderStack::fragmentShaderSource(1, 0, 0));
        dir.write(texturedPath, "#version 450\n"
                                "layout(set = 1, binding = 0) uniform sampler2D image;\n"
                                "layout(location = 0) out vec4 outColor;\n"
                                "void main() { outColor = texture(image, vec2(0.5)); }\n");
        // A 2 by 2 picture with 3 channels needs 2 × 2 × 3 = 12 bytes, all set to 200.
        dir.writePng(pngPath, 2, 2, 3, std::vector<uint8_t>(12, 200));
    }

    MaterialDesc plain() const {
        return MaterialDesc{vertexPath, fragmentPath, RenderStack::vertexInput(), {}, {}};
    }
    MaterialDesc textured() const {
        return MaterialDesc{vertexPath, texturedPath, RenderStack::vertexInput(), {pngPath}, {}};
    }
    // Only a description with textures gets the textured pipeline layout and the texture set
    // layout; one without textures passes the plain layout and VK_NULL_HANDLE as the set layout.
    uint32_t create(const MaterialDesc& desc) {
        return renderer().createMaterial(
            desc, desc.textures.empty() ? stack.pipelineLayout : stack.texturedPipelineLayout,
            *stack.frameResources, desc.textures.empty() ? VK_NULL_HANDLE : stack.textureSetLayout);
    }
    // Three vertices at depth 0.5 joined by indices 0, 1, 2; returns the new geometry id.
    uint32_t triangle() {
        const std::vector<Vertex> vertices{
            {{0.0f, -0.5f, 0.5f}, {}, {}}, {{0.5f, 0.5f, 0.5f}, {}, {}}, {{-0.5f, 0.5f, 0.5f}, {}, {}}};
        return renderer().createGeometry(vertices, {0, 1, 2});
    }
    // Both accessors dereference the stack's pointers, so neither may be used once the renderer is
    // deleted and its pointer cleared, as the destruction test does.
    Renderer& renderer() { return *stack.renderer; }
    Device& device() { return *stack.device; }

    // Order matters: the stack goes before the directory it may still read from.
    TestSupport::ScratchDirectory dir;
    RenderStack stack;
    // Relative paths, resolved against the scratch directory that is the working directory while
    // the fixture lives.
    const std::string vertexPath = "data/Shaders/vsh_test.glsl";
    const std::string fragmentPath = "data/Shaders/fsh_red.glsl";
    const std::string texturedPath = "data/Shaders/fsh_textured.glsl";
    const std::string pngPath = "data/Textures/grey.png";
};

TEST_F(RendererTest, RepeatedShaderRequestsShareOneModuleUntilTheLastRelease) {
    testing::internal::CaptureStdout();
    const uint32_t first = renderer().createShader(fragmentPath, shaderc_fragment_shader);
    // Served from the cache: the file is not read again, and the kind is not compared.
    std::filesystem::remove(fragmentPath);
    EXPECT_EQ(renderer().createShader(fragmentPath, shaderc_vertex_shader), first);
    EXPECT_EQ(TestSupport::endStdoutCapture(), "");
    // The cache entry is keyed by path, so the second request counts as a second holder of the
    // same module.
    EXPECT_EQ(renderer().shaders.at(fragmentPath).refCount, 2u);

    renderer().releaseShader(first + 100); // no entry holds it: nothing changes
    renderer().releaseShader(first);
    EXPECT_EQ(renderer().shaders.at(fragmentPath).refCount, 1u);
    // The module outlives the first release because one holder remains.
    EXPECT_EQ(device().shaderModules.count(first), 1u);

    renderer().releaseShader(first);
    EXPECT_EQ(renderer().shaders.count(fragmentPath), 0u);
    EXPECT_EQ(device().shaderModules.count(first), 0u);

    // A new file at the same path is compiled afresh because the entry was dropped, and it gets an
    // id other than the released one.
    dir.write(fragmentPath, RenderStack::fragmentShaderSource(0, 1, 0));
    const uint32_t again = renderer().createShader(fragmentPath, shaderc_fragment_shader);
    EXPECT_NE(again, first);
    EXPECT_EQ(renderer().shaders.at(fragmentPath).shaderId, again);
}

TEST_F(RendererTest, SourcesThatCompilePrintNothing) {
    // The NUL case builds its tail with an explicit length of 9, so the embedded NUL and the text
    // after it reach the file.
    const struct {
        const char* what;
        std::string source;
    } cases[] = {
        {"text after a NUL is not compiled",
         RenderStack::fragmentShaderSource(1, 1, 1) + std::string("\0garbage(", 9)},
        {"warnings are not printed",
         "#version 450\n#extension GL_EXT_no_such_thing : warn\n"
         "layout(location = 0) out vec4 outColor;\nvoid main() { outColor = vec4(1.0); }\n"},
    };
    // Every case writes the same path and releases its id at the end of the loop; a still-cached
    // entry would hand the next case the previous module without compiling its source.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("data/Shaders/ok.glsl", c.source);
        testing::internal::CaptureStdout();
        const uint32_t id = renderer().createShader(path, shaderc_fragment_shader);
        EXPECT_EQ(TestSupport::endStdoutCapture(), "");
        EXPECT_EQ(device().shaderModules.count(id), 1u);
        renderer().releaseShader(id);
    }
}

TEST_F(RendererTest, FailedCompilationPrintsTheCompilerMessageAndLeavesNothing) {
    const struct {
        const char* what;
        std::string source;
        std::string before; // printed ahead of the compiler's message
    } cases[] = {
        {"syntax error", "#version 450\nvoid main() { this is not glsl; }\n", ""},
        {"missing include",
         "#version 450\n#extension GL_GOOGLE_include_directive : require\n#include <absent.glsl>\nvoid "
         "main() {}\n",
         "ShaderIncluder: failed to open file!\n"},
    };
    // Both cases write the same path, which works only because a failed compilation leaves no
    // cache entry, as the loop checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = dir.write("data/Shaders/broken.glsl", c.source);
        testing::internal::CaptureStdout();
        try {
            renderer().createShader(path, shaderc_fragment_shader);
            FAIL() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
        }
        const std::string out = TestSupport::endStdoutCapture();
        EXPECT_EQ(out.substr(0, c.before.size()), c.before);
        // The compiler names every source "shader_src"; its message ends the output with a line end.
        EXPECT_EQ(out.find("shader_src:"), c.before.size()) << out;
        EXPECT_EQ(out.back(), '\n');
        EXPECT_TRUE(renderer().shaders.empty());
        EXPECT_TRUE(device().shaderModules.empty());
    }
    // No failed compilation took a shader id.
    EXPECT_EQ(device().nextShaderId, 0u);

    // A path that cannot be read is refused by an exception as well, and the cache stays empty.
    EXPECT_THROW(renderer().createShader("data/Shaders/none.glsl", shaderc_vertex_shader),
                 std::runtime_error);
    EXPECT_TRUE(renderer().shaders.empty());
}

// Compiles a shader whose includes run away and says what is wrong with the outcome, or nothing.
std::string runawayProblem(Renderer& renderer, const std::string& path,
                           const std::vector<std::string>& files) {
    std::string error;
    testing::internal::CaptureStdout();
    try {
        renderer.createShader(path, shaderc_fragment_shader);
    } catch (const std::runtime_error& e) {
        error = e.what();
    }
    const std::string out = testing::internal::GetCapturedStdout();
    // Anything but exactly this message, including no exception at all (an empty error), fails;
    // output is cut to 4000 characters so a runaway print cannot flood the report.
    if (error != "Failed to compile shader " + path + "!") {
        return "error \"" + error + "\", printed:\n" + out.substr(0, 4000);
    }
    // One refusal line per compilation however many includes were refused; it names a file of the runaway,
    // and the compiler's message repeats it.
    const std::string prefix = "ShaderIncluder: ";
    const size_t line = out.find(prefix);
    // Refuses both no line and a second line: the second search starts one past the first match.
    if (line == std::string::npos || out.find(prefix, line + 1) != std::string::npos) {
        return "not exactly one refusal line; printed:\n" + out.substr(0, 4000);
    }
    const size_t end = out.find('\n', line);
    // With no line end, end is npos and substr takes the rest of the output.
    const std::string why = out.substr(line + prefix.size(), end - line - prefix.size());
    const auto named = [&](const std::string& file) { return why.find(file) != std::string::npos; };
    if (std::none_of(files.begin(), files.end(), named)) {
        return "the refusal names none of the files; printed:\n" + out.substr(0, 4000);
    }
    // Searching from the refusal's line end needs a later copy of the text, not the refusal line
    // itself.
    if (out.find(why, end) == std::string::npos) {
        return "the compiler's message lacks the refusal; printed:\n" + out.substr(0, 4000);
    }
    // An empty string means the outcome was right.
    return "";
}

TEST_F(RendererTest, RunawayIncludesFailTheCompilationWithOneRefusal) {
    const std::string header = "#version 450\n#extension GL_GOOGLE_include_directive : require\n";
    dir.write("data/Shaders/self.glsl", header + "#include \"self.glsl\"\nvoid main() {}\n");
    dir.write("data/Shaders/ping.glsl", header + "#include \"pong.glsl\"\nvoid main() {}\n");
    dir.write("data/Shaders/pong.glsl", "#include \"ping.glsl\"\n");
    dir.write("data/Shaders/bomb.glsl", header + "#include \"twice.glsl\"\nvoid main() {}\n");
    // twice.glsl includes itself twice at each level, so the number of includes doubles with every
    // level of depth.
    dir.write("data/Shaders/twice.glsl", "#include \"twice.glsl\"\n#include \"twice.glsl\"\n");

    const struct {
        const char* what;
        std::string path;
        std::vector<std::string> files; // the includer's refusal names one of these
    } cases[] = {
        {"a shader that includes itself", "data/Shaders/self.glsl", {"self.glsl"}},
        {"two files that include each other", "data/Shaders/ping.glsl", {"ping.glsl", "pong.glsl"}},
        // Within the depth limit it would take 2^33 includes.
        {"a file that includes itself twice", "data/Shaders/bomb.glsl", {"twice.glsl"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A cycle that is not caught never returns and grows by tens of megabytes a second.
        EXPECT_IN_BOUNDED_CHILD(120, runawayProblem(renderer(), c.path, c.files));
    }
}

TEST_F(RendererTest, IncludeBoundHoldsForEachCompilationAlone) {
    dir.write("data/Shaders/empty.glsl", "");
    std::string includes;
    for (int i = 0; i < 700; ++i) {
        includes += "#include <empty.glsl>\n";
    }
    // 700 includes each: far more than any real shader, less than one compilation may make, more than two.
    const std::string source =
        "#version 450\n#extension GL_GOOGLE_include_directive : require\n" + includes +
        "layout(location = 0) out vec4 outColor;\nvoid main() { outColor = vec4(1.0); }\n";
    // Different paths, so the second request compiles instead of hitting the cache; with the bound
    // of 1024 per compilation, 700 + 700 = 1400 would fail the second compilation if the count
    // carried across.
    for (const char* path : {"data/Shaders/first.glsl", "data/Shaders/second.glsl"}) {
        SCOPED_TRACE(path);
        dir.write(path, source);
        testing::internal::CaptureStdout();
        EXPECT_NO_THROW(renderer().createShader(path, shaderc_fragment_shader));
        EXPECT_EQ(TestSupport::endStdoutCapture(), "");
    }
}

TEST_F(RendererTest, IdsCountFromZeroPerTableAndAreNeverReused) {
    EXPECT_EQ(create(plain()), 0u);
    EXPECT_EQ(triangle(), 0u);
    EXPECT_EQ(create(plain()), 1u);
    // Deleting geometry 0 and material 1 frees neither id: the next geometry is 1 and the next
    // material 2, leaving materials {0, 2} and geometry {1}.
    renderer().deleteGeometry(0);
    renderer().deleteMaterial(1);
    EXPECT_EQ(triangle(), 1u);
    EXPECT_EQ(create(plain()), 2u);
    EXPECT_EQ(renderer().materials.size(), 2u);
    EXPECT_EQ(renderer().geometries.size(), 1u);
}

TEST_F(RendererTest, UnknownIdsRaiseOutOfRangeAndChangeNothing) {
    triangle();
    const size_t buffers = device().buffers.size();
    // getMaterial(0) fails because no material has been made; draw(3, 0) names neither an existing
    // geometry nor an existing material.
    const std::function<void()> calls[] = {
        [&] { renderer().getGeometry(3); },
        [&] { renderer().getMaterial(0); },
        [&] { renderer().deleteGeometry(3); },
        [&] { renderer().draw(3, 0); },
    };
    for (const auto& call : calls) {
        try {
            call();
            FAIL() << "no exception";
        } catch (const std::out_of_range& error) {
            // The message is the one unordered_map::at throws, so each call fails at its table
            // lookup.
            EXPECT_STREQ(error.what(), "unordered_map::at");
        }
    }
    // The refused deleteGeometry(3) destroyed no buffer and removed no geometry.
    EXPECT_EQ(device().buffers.size(), buffers);
    EXPECT_EQ(renderer().geometries.size(), 1u);
}

TEST_F(RendererTest, GeometryIsUploadedIntoDeviceBuffersAndEmptyListsAreRefused) {
    const size_t before = device().buffers.size();
    const Geometry geometry = renderer().getGeometry(triangle());
    EXPECT_EQ(geometry.indexCount, 3u);
    // 96 bytes for 3 vertices is 32 bytes each; 12 bytes for 3 indices is 4 bytes each.
    EXPECT_EQ(device().buffers.at(geometry.vertexBuffers[0]).size, 96u);
    EXPECT_EQ(device().buffers.at(geometry.indexBuffer).size, 12u);
    // Only slot 0 of the vertex buffer slots is used; the rest must stay VK_NULL_HANDLE.
    for (size_t slot = 1; slot < geometry.vertexBuffers.size(); ++slot) {
        EXPECT_EQ(geometry.vertexBuffers[slot], VK_NULL_HANDLE);
    }
    // Both staging buffers are gone again.
    EXPECT_EQ(device().buffers.size(), before + 2);

    const std::vector<Vertex> oneVertex(1);
    // An empty vertex list or an empty index list is refused before any buffer is made and spends
    // no geometry id: the counter stays at 1.
    EXPECT_THROW(renderer().createGeometry({}, {0}), std::invalid_argument);
    EXPECT_THROW(renderer().createGeometry(oneVertex, {}), std::invalid_argument);
    EXPECT_EQ(device().buffers.size(), before + 2);
    EXPECT_EQ(renderer().nextGeometryId, 1u);
}

TEST_F(RendererTest, MaterialsShareShadersAndTheLastDeleteDestroysThem) {
    const uint32_t first = create(plain());
    const uint32_t second = create(plain());
    const Material a = renderer().getMaterial(first);
    const Material b = renderer().getMaterial(second);
    // Two materials from one description share both shader modules, so each shader's count is 2.
    EXPECT_EQ(a.shaderIds, b.shaderIds);
    EXPECT_EQ(renderer().shaders.at(vertexPath).refCount, 2u);
    EXPECT_EQ(renderer().shaders.at(fragmentPath).refCount, 2u);
    EXPECT_EQ(a.layout, stack.pipelineLayout);
    EXPECT_EQ(a.frameSet, stack.frameResources->descriptorSet);

    renderer().deleteMaterial(first);
    EXPECT_EQ(renderer().shaders.at(vertexPath).refCount, 1u);
    // Deleting the first material destroys its own pipeline but keeps both modules, which the
    // second still holds.
    EXPECT_EQ(device().pipelines, (std::vector<VkPipeline>{b.pipeline}));
    EXPECT_EQ(device().shaderModules.size(), 2u);

    renderer().deleteMaterial(second);
    EXPECT_TRUE(renderer().shaders.empty());
    EXPECT_TRUE(device().shaderModules.empty());
    EXPECT_TRUE(device().pipelines.empty());
}

TEST_F(RendererTest, OnlyATexturedMaterialGetsAResourceSet) {
    const Material flat = renderer().getMaterial(create(plain()));
    // A material without textures has no resource set, and every texture slot is empty.
    EXPECT_EQ(flat.resourceSet, nullptr);
    for (Texture* texture : flat.textures) {
        EXPECT_EQ(texture, nullptr);
    }

    const uint32_t id = create(textured());
    const Material material = renderer().getMaterial(id);
    ASSERT_NE(material.resourceSet, nullptr);
    ASSERT_NE(material.textures[0], nullptr);
    // One texture path fills slot 0 only.
    EXPECT_EQ(material.textures[1], nullptr);
    EXPECT_NE(material.resourceSet->descriptorSet, VK_NULL_HANDLE);
    ASSERT_EQ(material.resourceSet->resources.size(), 1u);
    EXPECT_EQ(material.resourceSet->resources[0].get(), material.textures[0]);
    // Width 2 is the 2 by 2 picture the fixture wrote.
    EXPECT_EQ(material.textures[0]->image.width, 2u);

    // The set holds the only lasting share of the texture.
    const std::weak_ptr<PipelineResource> texture = material.resourceSet->resources[0];
    // A use count of 1 shows that the copied Material holds the texture by raw pointer, not by a
    // share.
    EXPECT_EQ(texture.use_count(), 1);
    renderer().deleteMaterial(id);
    EXPECT_TRUE(texture.expired());
}

TEST_F(RendererTest, BadMaterialDescriptionsAreRefusedWithNothingLeftBehind) {
    dir.write("data/Textures/notes.png", "not an image\n");
    dir.write("data/Shaders/broken.glsl", "#version 450\nvoid main() { nope }\n");
    const size_t buffers = device().buffers.size();

    // The first texture of this case is valid, so only the second path fails; the buffer count
    // check shows that nothing made for the first is left behind.
    MaterialDesc missingTexture = textured();
    missingTexture.textures = {pngPath, "data/Textures/absent.png"};
    MaterialDesc textTexture = textured();
    textTexture.textures = {"data/Textures/notes.png"};
    MaterialDesc nineTextures = textured();
    // Nine copies, one more than the eight allowed; the error names the count 9.
    nineTextures.textures.assign(9, pngPath);
    MaterialDesc brokenFragment = plain();
    brokenFragment.fragmentShader = "data/Shaders/broken.glsl";
    MaterialDesc missingFragment = plain();
    // This error names the open failure, not the path.
    missingFragment.fragmentShader = "data/Shaders/absent.glsl";

    const struct {
        const char* what;
        MaterialDesc desc;
        std::string named; // the error's text names this
    } cases[] = {
        {"texture file missing", missingTexture, "data/Textures/absent.png"},
        {"texture file not an image", textTexture, "data/Textures/notes.png"},
        {"more than eight textures", nineTextures, "9"},
        {"fragment shader does not compile", brokenFragment, "data/Shaders/broken.glsl"},
        {"fragment shader missing", missingFragment, "failed to open file!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStdout();
        try {
            create(c.desc);
            FAIL() << "no exception";
        } catch (const std::exception& error) {
            EXPECT_NE(std::string(error.what()).find(c.named), std::string::npos) << error.what();
        }
        // Output is captured only to keep compiler messages off the test log.
        TestSupport::endStdoutCapture();
        EXPECT_TRUE(renderer().materials.empty());
        EXPECT_TRUE(renderer().shaders.empty());
        EXPECT_TRUE(device().shaderModules.empty());
        EXPECT_TRUE(device().pipelines.empty());
        EXPECT_EQ(device().buffers.size(), buffers);
    }
    // Refused descriptions took no material id, so the first real material still gets 0.
    EXPECT_EQ(create(plain()), 0u);
}

TEST_F(RendererTest, DestroyingTheRendererReleasesWhatItStillHolds) {
    const size_t buffers = device().buffers.size();
    triangle();
    triangle();
    create(plain());
    const Material material = renderer().getMaterial(create(textured()));
    const std::weak_ptr<PipelineResource> texture = material.resourceSet->resources[0];

    // The renderer still holds two geometries and two materials, one of them textured; deleting it
    // must bring the buffer count back to its start and free every pipeline, module and the
    // texture.
    delete stack.renderer;
    // The stack's pointer would otherwise dangle.
    stack.renderer = nullptr;
    EXPECT_EQ(device().buffers.size(), buffers);
    EXPECT_TRUE(device().pipelines.empty());
    EXPECT_TRUE(device().shaderModules.empty());
    EXPECT_TRUE(texture.expired());
}

TEST_F(RendererTest, FramesAreHandedOutInTurn) {
    Frame* first = renderer().getFrame();
    Frame* second = renderer().getFrame();
    EXPECT_NE(first, second);
    // With two frames they alternate: the third request returns the first frame again.
    EXPECT_EQ(renderer().getFrame(), first);
    EXPECT_TRUE(first == stack.frames[0] || first == stack.frames[1]);
    EXPECT_TRUE(second == stack.frames[0] || second == stack.frames[1]);
}

TEST_F(RendererTest, TriangleIsDrawnInTheShaderColourOnTheClearColour) {
    const Material material = renderer().getMaterial(create(plain()));
    const Geometry geometry = renderer().getGeometry(triangle());
    stack.drawAndWait(geometry, material);

    const TestSupport::ScreenImage screen = stack.captureShowing(1, 1, {0, 255, 255});
    // The fragment shader written with (1, 0, 0) colours the triangle's middle 255, 0, 0; the
    // pixel at (1, 1) lies outside the triangle.
    EXPECT_EQ(stack.pixel(screen, RenderStack::width / 2, RenderStack::height / 2),
              (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(stack.pixel(screen, 1, 1), (std::vector<int>{0, 255, 255}));
}

TEST_F(RendererTest, DrawShowsOneObjectInTheMiddleOfItsView) {
    const uint32_t material = create(plain());
    // The view looks at the origin from 500 units away: a large triangle around the origin fills its middle.
    const std::vector<Vertex> vertices{
        {{0.0f, -200.0f, 0.0f}, {}, {}}, {{200.0f, 200.0f, 0.0f}, {}, {}}, {{-200.0f, 200.0f, 0.0f}, {}, {}}};
    const uint32_t geometry = renderer().createGeometry(vertices, {0, 1, 2});

    // The object spins by a clock that its first draw starts, a quarter of pi/2 a second: a draw refused
    // for an unknown id must not start it, or the object would be edge-on by the draws below.
    EXPECT_THROW(renderer().draw(geometry + 1, material), std::out_of_range);
    // 4 seconds at pi/8 a second is pi/2: had the refused draw started the clock, the triangle
    // would be edge-on by the draws below.
    std::this_thread::sleep_for(std::chrono::seconds(4));
    for (int i = 0; i < 3; ++i) {
        renderer().draw(geometry, material);
    }
    renderer().waitForFramesToFinish();

    // Face-on the triangle covers 11 pixels either side of the middle on the middle row.
    const TestSupport::ScreenImage screen = stack.captureShowing(1, 1, {0, 255, 255});
    const int middle = RenderStack::width / 2;
    // Pixels 6 left and right of the middle lie inside the 11 pixel half-width.
    for (int x : {middle - 6, middle, middle + 6}) {
        EXPECT_EQ(stack.pixel(screen, x, RenderStack::height / 2), (std::vector<int>{255, 0, 0})) << x;
    }
    EXPECT_EQ(stack.pixel(screen, 1, 1), (std::vector<int>{0, 255, 255}));
}

} // namespace
