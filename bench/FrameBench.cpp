// The demo's per-frame CPU work without a GPU: the normal matrix of a draw, and one frame's draw list
// built from the real scenes with the demo's own frame plan into command lists as a frame keeps them.
#include "CameraSync.h"
#include "FramePlan.h"
#include "FrameSink.h"
#include "MeshTable.h"
#include "SceneImporter.h"

#include "render_api/RenderCommand.h"
#include "sync/device.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <glm/gtc/matrix_inverse.hpp>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

using namespace Vantor::RenderAPI;

namespace {

void BM_NormalMatrix(benchmark::State& state) {
    std::array<glm::mat4, 64> models{};
    for (size_t i = 0; i < models.size(); ++i) {
        models[i] = droneMatrix(static_cast<uint32_t>(i), 0.37 * static_cast<double>(i));
    }
    size_t next = 0;
    for (auto _ : state) {
        glm::mat4 normal = glm::inverseTranspose(models[next]);
        benchmark::DoNotOptimize(normal);
        next = (next + 1) % models.size();
    }
}
BENCHMARK(BM_NormalMatrix);

// Geometries stand in for uploads: records with made-up handles, kept in a table as the renderer keeps them.
class GeometryTable : public GeometrySink {
public:
    uint32_t createGeometry(const std::vector<Vertex>&, const std::vector<uint32_t>& indices) override {
        Geometry geometry{};
        geometry.vertexBuffers[0] = reinterpret_cast<VkBuffer>(static_cast<uintptr_t>(2 * nextId + 1));
        geometry.indexBuffer = reinterpret_cast<VkBuffer>(static_cast<uintptr_t>(2 * nextId + 2));
        geometry.indexCount = static_cast<uint32_t>(indices.size());
        geometries[nextId] = geometry;
        return nextId++;
    }

    uint32_t nextId = 0;
    std::unordered_map<uint32_t, Geometry> geometries;
};

struct Scenes {
    GeometryTable table;
    std::unordered_map<uint32_t, Material> materials;
    SceneData* main = nullptr;
    SceneData* character = nullptr;
    SceneData* drones = nullptr;
    DemoMaterials ids;
};

Scenes* scenes = nullptr;

// The renderer's look-ups, over the stand-in tables.
struct SceneTables {
    Material getMaterial(uint32_t id) const { return scenes->materials.at(id); }
    Geometry getGeometry(uint32_t id) const { return scenes->table.geometries.at(id); }
};

void BM_DrawList(benchmark::State& state) {
    FrameState frame;
    frame.sceneIndex = static_cast<int32_t>(state.range(0));
    frame.width = 800;
    frame.height = 600;
    std::vector<DrawCommand> deferred(32);
    const SceneTables tables;
    size_t commands = 0;
    for (auto _ : state) {
        // A frame's lists start empty and without capacity every frame.
        std::vector<RenderCommand> list;
        FrameSink sink(tables, [&list](const RenderCommand& command) { list.push_back(command); });
        frame.seconds += 1.0 / 60.0;
        buildFrameDraws(sink, frame, {scenes->main, scenes->character, scenes->drones}, scenes->ids,
                        deferred);
        commands = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.SetLabel(std::to_string(commands) + " commands");
}
BENCHMARK(BM_DrawList)->Arg(0)->Arg(12)->Arg(99)->Unit(benchmark::kMicrosecond);

SceneData* load(const char* path, GeometryTable& table) {
    SceneData* scene = SceneImporter::Import(path, table);
    if (scene == nullptr) {
        std::fprintf(stderr, "cannot import %s\n", path);
        std::exit(1);
    }
    return scene;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    scenes = new Scenes();
    // The importer reports every mesh and material; only the figures go to standard output.
    std::fflush(stdout);
    const int out = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    scenes->character = load("data/Models/spacegirl.glb", scenes->table);
    scenes->drones = load("data/Models/drones.glb", scenes->table);
    scenes->main = load("data/Models/scene01h.glb", scenes->table);
    std::fflush(stdout);
    dup2(out, 1);
    close(null);
    close(out);
    initMeshIndexTable(meshIndex, *scenes->main, MeshTableSize, meshNames);
    for (uint32_t id = 0; id < 14; ++id) {
        Material material{};
        material.pipeline = reinterpret_cast<VkPipeline>(static_cast<uintptr_t>(id + 1));
        scenes->materials[id] = material;
    }
    scenes->ids = {0, 1, 2, 3, 4, {5, 6, 7, 8, 9, 10, 11, 12}, 13};

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
