// Set-up phases and command recording on the engine as the demo brings it up: an 800 x 600 window,
// the machine's Vulkan device, the demo's pipeline layouts, render pass and renderer.
#include "GLFWApplication.h"
#include "SceneImporter.h"

#include "render_api/Device.h"
#include "render_api/Frame.h"
#include "render_api/Framebuffer.h"
#include "render_api/PipelineResourceSet.h"
#include "render_api/RenderPass.h"
#include "render_api/Renderer.h"
#include "render_api/Swapchain.h"
#include "render_api/Texture.h"
#include "renderer/AssetManager.h"

#include <benchmark/benchmark.h>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fcntl.h>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace Vantor::RenderAPI;

namespace {

// Pairs a GLSL source file with the shaderc kind that Renderer::createShader compiles it as.
struct ShaderFile {
    const char* path;
    shaderc_shader_kind kind;
};

// The order matters: PipelineSpec indices and BM_RecordDraws refer to entries by position. Index 0
// is the scene vertex shader and 4 the fullscreen-quad one, so reordering would change every
// pipeline's stages.
const std::array<ShaderFile, 9> shaderFiles = {{
    {"data/Shaders/vsh_scene.glsl", shaderc_vertex_shader},
    {"data/Shaders/fsh_scene.glsl", shaderc_fragment_shader},
    {"data/Shaders/fsh_fresnel.glsl", shaderc_fragment_shader},
    {"data/Shaders/fsh_solid.glsl", shaderc_fragment_shader},
    {"data/Shaders/vsh_fullscreenquad.glsl", shaderc_vertex_shader},
    {"data/Shaders/fsh_postfx.glsl", shaderc_fragment_shader},
    {"data/Shaders/fsh_postfx2.glsl", shaderc_fragment_shader},
    {"data/Shaders/fsh_hud.glsl", shaderc_fragment_shader},
    {"data/Shaders/fsh_image.glsl", shaderc_fragment_shader},
}};

// BM_LoadTextures loads all nine files through the asset manager in each iteration, and the count
// becomes its per-item label.
const std::array<const char*, 9> textureFiles = {
    "data/Textures/Kelvane25-hudOverlay_0.png", "data/Textures/Kelvane25-hudOverlay_1.png",
    "data/Textures/Kelvane25-hudOverlay_2.png", "data/Textures/Kelvane25-hudOverlay_3.png",
    "data/Textures/Kelvane25-hudOverlay_4.png", "data/Textures/Kelvane25-hudOverlay_5.png",
    "data/Textures/Kelvane25-hudOverlay_6.png", "data/Textures/Kelvane25-hudOverlay_7.png",
    "data/Textures/Kelvane25-finalPage.png",
};

// The demo's fourteen materials: shader files (indices into shaderFiles), render mode, textured or not.
struct PipelineSpec {
    // vertexShader and fragmentShader are positions in shaderFiles and in the shaders array built
    // from it, so they must stay below 9.
    size_t vertexShader;
    size_t fragmentShader;
    RenderMode mode;
    // textured picks texturedPipelineLayout instead of pipelineLayout when the pipeline is
    // created.
    bool textured;
};

// Both mesh modes test and write depth; the additive one differs only in its blend mode. The hud
// mode turns off culling and depth and blends by alpha.
constexpr RenderMode meshOpaque{CullMode::BackCounterClockwise, DepthMode::TestAndWrite, BlendMode::Opaque};
constexpr RenderMode meshAdditive{CullMode::BackCounterClockwise, DepthMode::TestAndWrite,
                                  BlendMode::Additive};
constexpr RenderMode hud{CullMode::None, DepthMode::Off, BlendMode::Alpha};

// Entries 0 to 2 use the scene vertex shader. Entries 3, 4 and 13 use the fullscreen-quad shader
// with multiply, additive or opaque blending. Entries 5 to 12 are eight identical textured HUD
// specs, so each iteration creates that pipeline eight times.
const std::array<PipelineSpec, 14> pipelineSpecs = {{
    {0, 1, meshOpaque, false},
    {0, 2, meshAdditive, false},
    {0, 3, meshOpaque, false},
    {4, 5, {CullMode::None, DepthMode::Off, BlendMode::Multiply}, false},
    {4, 6, {CullMode::None, DepthMode::Off, BlendMode::Additive}, false},
    {4, 7, hud, true},
    {4, 7, hud, true},
    {4, 7, hud, true},
    {4, 7, hud, true},
    {4, 7, hud, true},
    {4, 7, hud, true},
    {4, 7, hud, true},
    {4, 7, hud, true},
    {4, 8, {CullMode::None, DepthMode::Off, BlendMode::Opaque}, true},
}};

// One binding at slot 0 with a stride of sizeof(Vertex), stepped per vertex. Locations 0, 1 and 2
// take position, normal and uv, and offsetof keeps them in step with Vertex's layout.
VertexInputDesc vertexInput() {
    VertexInputDesc desc;
    desc.addBinding({0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX});
    desc.addAttributes({
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, position)},
        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, normal)},
        {2, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, uv)},
    });
    return desc;
}

// The engine behind the demo's window, with nothing drawn.
class Engine : public GLFWApplication {
public:
    // The public using-declarations below make the base's protected members reachable from the
    // benchmark functions.
    Engine() : GLFWApplication(800, 600, "bench") {}
    void update() override {}

    using GLFWApplication::device;
    using GLFWApplication::framebuffers;
    using GLFWApplication::frameResources;
    using GLFWApplication::frames;
    using GLFWApplication::pipelineLayout;
    using GLFWApplication::renderer;
    using GLFWApplication::renderPass;
    using GLFWApplication::texturedPipelineLayout;
    using GLFWApplication::textureSetLayout;
};

// main creates it before any benchmark runs and deletes it after they all finish; the benchmarks
// dereference it without checking.
Engine* engine = nullptr;

// The label carries the number of items one iteration handles, for the per-item figures of the table.
void perItem(benchmark::State& state, size_t items) {
    // The label is the bare count, such as "9" for shader compilation, so the time per iteration
    // can be divided by it.
    state.SetLabel(std::to_string(items));
}

void BM_CompileShaders(benchmark::State& state) {
    Renderer& renderer = *engine->renderer;
    for (auto _ : state) {
        std::array<uint32_t, shaderFiles.size()> ids{};
        for (size_t i = 0; i < shaderFiles.size(); ++i) {
            ids[i] = renderer.createShader(shaderFiles[i].path, shaderFiles[i].kind);
        }
        // Releasing runs with the timer paused, so only creation is measured. Without the release,
        // every iteration would leave nine more shaders in the renderer.
        state.PauseTiming();
        for (uint32_t id : ids) {
            renderer.releaseShader(id);
        }
        state.ResumeTiming();
    }
    perItem(state, shaderFiles.size());
}
BENCHMARK(BM_CompileShaders)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_LoadTextures(benchmark::State& state) {
    Vantor::Renderer::AssetManager& assets = *engine->renderer->assetManager;
    for (auto _ : state) {
        std::array<Texture*, textureFiles.size()> textures{};
        for (size_t i = 0; i < textureFiles.size(); ++i) {
            textures[i] = assets.createTexture(textureFiles[i]);
            // The loop goes on after the error, and deleting a null pointer does nothing, so the
            // cleanup below still works.
            if (textures[i] == nullptr) {
                state.SkipWithError("a texture did not load");
            }
        }
        state.PauseTiming();
        for (Texture* texture : textures) {
            delete texture;
        }
        state.ResumeTiming();
    }
    perItem(state, textureFiles.size());
}
BENCHMARK(BM_LoadTextures)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CreatePipelines(benchmark::State& state) {
    Renderer& renderer = *engine->renderer;
    Device& device = *engine->device;
    // The shaders are compiled once, outside the timed loop, so only pipeline creation is
    // measured.
    std::array<uint32_t, shaderFiles.size()> shaders{};
    for (size_t i = 0; i < shaderFiles.size(); ++i) {
        shaders[i] = renderer.createShader(shaderFiles[i].path, shaderFiles[i].kind);
    }
    const VertexInputDesc input = vertexInput();
    // The render pass and sample count come from the engine, so the pipelines are built for the
    // same pass and sample count as the engine's swapchain.
    const VkRenderPass renderPass = engine->renderPass->renderPass;
    const VkSampleCountFlagBits samples = engine->renderer->swapchain->samples;

    for (auto _ : state) {
        std::array<VkPipeline, pipelineSpecs.size()> pipelines{};
        for (size_t i = 0; i < pipelineSpecs.size(); ++i) {
            const PipelineSpec& spec = pipelineSpecs[i];
            // Two stages per pipeline, keyed by stage bit and holding the renderer's shader ids.
            const std::map<VkShaderStageFlagBits, uint32_t> stages{
                {VK_SHADER_STAGE_VERTEX_BIT, shaders[spec.vertexShader]},
                {VK_SHADER_STAGE_FRAGMENT_BIT, shaders[spec.fragmentShader]}};
            const VkPipelineLayout layout =
                spec.textured ? engine->texturedPipelineLayout : engine->pipelineLayout;
            pipelines[i] =
                device.createGraphicsPipeline(stages, input, layout, renderPass, spec.mode, samples);
        }
        state.PauseTiming();
        for (VkPipeline pipeline : pipelines) {
            device.destroyGraphicsPipeline(pipeline);
        }
        state.ResumeTiming();
    }
    // Released only after every iteration is done, because each iteration's pipelines were built
    // from them.
    for (uint32_t id : shaders) {
        renderer.releaseShader(id);
    }
    perItem(state, pipelineSpecs.size());
}
BENCHMARK(BM_CreatePipelines)->Unit(benchmark::kMillisecond)->Iterations(3);

// Arguments 0, 1 and 2 of BM_ImportScene pick these files in order, and at() throws for any other
// argument.
const std::array<const char*, 3> sceneFiles = {
    "data/Models/spacegirl.glb",
    "data/Models/drones.glb",
    "data/Models/scene01h.glb",
};

// Each mesh's geometry is deleted in the renderer by id before the record that holds the id is
// deleted. Names are released with std::free, the records and the scene with delete.
void releaseScene(Renderer& renderer, SceneData* scene) {
    for (ImportedMesh* mesh : scene->meshes) {
        std::free(mesh->name);
        renderer.deleteGeometry(mesh->geometryId);
        delete mesh;
    }
    for (ImportedMaterial* material : scene->materials) {
        std::free(material->name);
        delete material;
    }
    delete scene;
}

// The importer reports every mesh and material: that output is part of the work, but not of the table.
class QuietStdout {
public:
    // saved is declared before null, so dup(1) runs before fd 1 is replaced. The flush sends
    // output buffered earlier to the real stdout, not to /dev/null.
    QuietStdout() : saved(dup(1)), null(open("/dev/null", O_WRONLY)) {
        std::fflush(stdout);
        dup2(null, 1);
    }
    ~QuietStdout() {
        // Flushing first makes buffered importer output land in /dev/null before fd 1 is restored.
        std::fflush(stdout);
        dup2(saved, 1);
        close(null);
        close(saved);
    }

private:
    int saved;
    int null;
};

void BM_ImportScene(benchmark::State& state) {
    Renderer& renderer = *engine->renderer;
    const char* path = sceneFiles.at(static_cast<size_t>(state.range(0)));
    size_t meshes = 0;
    for (auto _ : state) {
        SceneData* scene = nullptr;
        {
            // The block ends the redirection as soon as the import returns; setting it up and
            // tearing it down are timed with the import.
            QuietStdout quiet;
            scene = SceneImporter::Import(path, &renderer);
        }
        if (scene == nullptr) {
            state.SkipWithError("the scene did not import");
            // break leaves the loop at once, so no further import is tried after a failure.
            break;
        }
        state.PauseTiming();
        // Counted from the last successful import; it stays 0 if the first import fails.
        meshes = scene->meshes.size();
        releaseScene(renderer, scene);
        state.ResumeTiming();
    }
    perItem(state, meshes);
}
BENCHMARK(BM_ImportScene)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// A unit cube: enough for the driver to see a real vertex and index buffer behind every draw.
uint32_t cubeGeometry(Renderer& renderer) {
    std::vector<Vertex> vertices;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i pick x, y and z; i = 5 (binary 101) gives (1, -1, 1), and its
        // normal is that corner divided by the square root of 3.
        const glm::vec3 p((i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f, (i & 4) ? 1.0f : -1.0f);
        vertices.push_back({p, glm::normalize(p), glm::vec2(0.0f)});
    }
    // Twelve triangles, two per face, from the 36 indices.
    const std::vector<uint32_t> indices = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                           2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};
    return renderer.createGeometry(vertices, indices);
}

// Recording of one frame's list of draws into the frame's secondary command buffer, as Frame::draw
// does it, without submitting. Per draw: pipeline, buffers, descriptor sets, both push constants
// (the normal matrix computed on the way) and the draw itself.
void BM_RecordDraws(benchmark::State& state) {
    Renderer& renderer = *engine->renderer;
    MaterialDesc desc;
    desc.vertexShader = shaderFiles[0].path;
    desc.fragmentShader = shaderFiles[1].path;
    desc.vertexInput = vertexInput();
    desc.renderMode = meshOpaque;
    const uint32_t materialId =
        renderer.createMaterial(desc, engine->pipelineLayout, *engine->frameResources, VK_NULL_HANDLE);
    const uint32_t geometryId = cubeGeometry(renderer);

    const auto draws = static_cast<size_t>(state.range(0));
    // A single list; draw i is moved by (i, 0, 1), and every draw shares the same cube and
    // material.
    std::vector<std::vector<RenderCommand>> lists(1);
    for (size_t i = 0; i < draws; ++i) {
        RenderCommand command;
        command.type = RenderCommandType::Draw;
        command.draw.model = glm::translate(glm::mat4(1.0f), glm::vec3(static_cast<float>(i), 0.0f, 1.0f));
        command.draw.geometry = renderer.getGeometry(geometryId);
        command.draw.material = renderer.getMaterial(materialId);
        lists[0].push_back(command);
    }

    // Every iteration records into the same secondary command buffer of frame 0, against
    // framebuffer 0.
    Frame& frame = *engine->frames[0];
    Framebuffer& framebuffer = *engine->framebuffers[0];
    for (auto _ : state) {
        engine->renderPass->generate(framebuffer, lists, frame.secondaryCommandBuffers[0]);
    }
    perItem(state, draws);
    // Deleted only after timing, because every command in the list points at them.
    renderer.deleteGeometry(geometryId);
    renderer.deleteMaterial(materialId);
}
BENCHMARK(BM_RecordDraws)->Arg(1)->Arg(64)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    // Any std::exception thrown while building the engine or while running the benchmarks is
    // printed to stdout and ends the program with status 1.
    try {
        engine = new Engine();
        benchmark::RunSpecifiedBenchmarks();
        delete engine;
    } catch (const std::exception& error) {
        std::printf("%s\n", error.what());
        return 1;
    }
    benchmark::Shutdown();
    return 0;
}
