/*
 * Test helpers that stand in for the demo's scenes and the renderer's tables, record one frame's
 * draw commands, and reduce them to comparable records. FakeDemoScenes builds three scenes of
 * named meshes and fills the mesh index table from the main one. recordFrame runs buildFrameDraws
 * through a FrameSink whose look-ups come from StandInTables, so each recorded draw carries its
 * geometry id as its index count and its material id as its first shader id. drnOf and modelOf
 * then read those ids back out of the recorded commands.
 */
#include "FakeScenes.h"

#include "FrameSink.h"
#include "MeshTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

using namespace Vantor::RenderAPI;

// Releases each mesh the way add allocated it: the strdup'd name with free, the record with
// delete.
FakeScene::~FakeScene() {
    for (ImportedMesh* mesh : data.meshes) {
        std::free(mesh->name);
        delete mesh;
    }
}

void FakeScene::add(std::initializer_list<const char*> names, uint32_t firstGeometry) {
    for (const char* name : names) {
        // Post-increment numbers the meshes in order, for example drones 300, 301 and 302.
        data.meshes.push_back(new ImportedMesh{strdup(name), firstGeometry++});
    }
}

FakeDemoScenes::FakeDemoScenes()
    : main({"Oskrin", "Windshields", "HumanoidClones", "Vartelo", "Hull", "Oskrin", "Belmuth", "Tazzor",
            "Nivrel", "Tube02", "Cylinder.008", "LowerPlate", "Icosphere.001", "Cylinder.017", "Cylinder.002",
            "Cylinder.004", "Cylinder.005"},
           MainGeometry),
      character({"Body", "Helmet"}, BodyGeometry), drones({"DroneA", "DroneB", "DroneC"}, DroneGeometry) {
    // Clears every slot to 0 before initMeshIndexTable fills the table from the main scene's
    // names.
    std::fill(std::begin(meshIndex), std::end(meshIndex), 0u);
    initMeshIndexTable(meshIndex, main.data, MeshTableSize, meshNames);
}

Material StandInTables::getMaterial(uint32_t id) const {
    Material material;
    material.shaderIds[0] = id;
    return material;
}

Geometry StandInTables::getGeometry(uint32_t id) const {
    Geometry geometry;
    geometry.indexCount = id;
    return geometry;
}

std::vector<RenderCommand> recordFrame(const FrameState& state, const FakeDemoScenes& scenes,
                                       const DemoMaterials& materials, std::vector<DrawCommand>& deferred) {
    std::vector<RenderCommand> commands;
    const StandInTables tables;
    // Collects every command the sink emits, in emission order, into the vector that is returned.
    FrameSink sink(tables, [&commands](const RenderCommand& command) { commands.push_back(command); });
    buildFrameDraws(sink, state, scenes.scenes(), materials, deferred);
    return commands;
}

std::ostream& operator<<(std::ostream& out, const Drawn& drawn) {
    return out << drawn.kind << "(" << drawn.geometry << ", " << drawn.material << ")";
}

namespace {

// Matches a draw with three indices, no index or vertex buffers and the identity model.
bool isFullScreen(const DrawCommand& draw) {
    const Geometry& geometry = draw.geometry;
    return geometry.indexCount == 3 && geometry.indexBuffer == VK_NULL_HANDLE &&
           std::all_of(geometry.vertexBuffers.begin(), geometry.vertexBuffers.end(),
                       [](VkBuffer buffer) { return buffer == VK_NULL_HANDLE; }) &&
           draw.model == glm::mat4(1.0f);
}

} // namespace

std::vector<Drawn> drawnOf(const std::vector<RenderCommand>& commands) {
    std::vector<Drawn> drawn;
    for (const RenderCommand& command : commands) {
        switch (command.type) {
        case RenderCommandType::Viewport:
            drawn.push_back({'V', 0, 0});
            break;
        case RenderCommandType::Scissor:
            drawn.push_back({'S', 0, 0});
            break;
        case RenderCommandType::Draw:
            // The geometry column reads the index count, which StandInTables set to the geometry
            // id.
            drawn.push_back({isFullScreen(command.draw) ? 'Q' : 'M', command.draw.geometry.indexCount,
                             command.draw.material.shaderIds[0]});
            break;
        }
    }
    return drawn;
}

glm::mat4 modelOf(const std::vector<RenderCommand>& commands, uint32_t geometry) {
    const RenderCommand* found = nullptr;
    for (const RenderCommand& command : commands) {
        if (command.type == RenderCommandType::Draw && command.draw.geometry.indexCount == geometry) {
            // A repeated draw is reported as a failure, and the last match is the one returned.
            EXPECT_EQ(found, nullptr) << "geometry " << geometry << " drawn twice";
            found = &command;
        }
    }
    if (found == nullptr) {
        ADD_FAILURE() << "no draw of geometry " << geometry;
        // A zero matrix lets the calling test carry on after the reported failure.
        return glm::mat4(0.0f);
    }
    return found->draw.model;
}
