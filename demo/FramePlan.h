#pragma once

#include "CameraSync.h"
#include "FrameUniforms.h"
#include "MeshTable.h"
#include "SceneData.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cstdint>
#include <vector>

// The demo's per-frame arithmetic and the order of a frame's draws, kept free of the GPU so that both
// can be checked on their own. DemoApp::update feeds it from the music clock and the sync tracks.

// Rows per second of music, as the single-precision 40/3 the tracks were authored against.
constexpr double RowsPerSecond = 13.333333015441895;

struct DemoMaterials {
    uint32_t scene = 0;
    uint32_t fresnel = 0;
    uint32_t solid = 0;
    uint32_t postfx = 0;
    uint32_t postfx2 = 0;
    std::array<uint32_t, 8> hud{};
    uint32_t finalPage = 0;
};

struct FrameScenes {
    const SceneData* main = nullptr;
    const SceneData* character = nullptr;
    const SceneData* drones = nullptr;
};

struct FrameState {
    double seconds = 0.0;
    int32_t sceneIndex = 0;
    glm::mat4 object{1.0f};
    int32_t hudFrame = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

// Truncation toward zero that gives 0 for NaN and saturates instead of overflowing.
int32_t truncToInt32(double value);

// The block every shader reads, for one frame's camera, clock and synced effect values.
FrameUniforms frameUniformsFor(const ViewState& viewState, const glm::mat4& projection, double seconds,
                               double fade, double flash, uint32_t width, uint32_t height, float gamma);

float wobbleAt(double seconds);
glm::mat4 objectMatrix(double objX, double objY, double objZ, double objRotY, float wobble);
// Right-handed perspective with clip depth -1..1 and the Y scale negated for Vulkan's downward Y.
glm::mat4 projectionMatrix(float fovDegrees, float aspectRatio);

glm::mat4 turnMatrix(uint32_t mesh, double seconds);
glm::mat4 bobMatrix(uint32_t mesh, double seconds);
glm::mat4 droneMatrix(uint32_t mesh, double seconds);

enum class Overlay { None, Hud, FinalPage };
Overlay overlayAt(double seconds);

// Appends one frame's commands to `sink`, in drawing order. The sink supplies the draw record type:
//   void viewport(uint32_t width, uint32_t height);   void scissor(uint32_t width, uint32_t height);
//   MaterialRef material(uint32_t id);
//   Draw meshDraw(const glm::mat4& model, uint32_t geometryId, const MaterialRef& material);
//   Draw screenDraw(const MaterialRef& material);      void add(const Draw& draw);
// `deferred` is the caller's, so its storage survives from frame to frame.
template <class Sink>
void buildFrameDraws(Sink& sink, const FrameState& state, const FrameScenes& scenes,
                     const DemoMaterials& materials, std::vector<typename Sink::Draw>& deferred) {
    const int32_t s = state.sceneIndex;
    const bool wide = (s >= 10 && s <= 14) || s == 99;

    deferred.clear();
    sink.viewport(state.width, state.height);
    sink.scissor(state.width, state.height);

    const auto sceneMaterial = sink.material(materials.scene);
    const auto fresnelMaterial = sink.material(materials.fresnel);
    const auto solidMaterial = sink.material(materials.solid);
    const glm::mat4 identity(1.0f);

    const std::vector<ImportedMesh*>& mainMeshes = scenes.main->meshes;
    for (uint32_t i = 0; i < mainMeshes.size(); ++i) {
        const uint32_t geometry = mainMeshes[i]->geometryId;
        const int slot = isMeshInTable(i);
        if (slot < 0) {
            sink.add(sink.meshDraw(identity, geometry, sceneMaterial));
        } else if (slot == 0 || (slot == 1 && s >= 99)) {
            deferred.push_back(sink.meshDraw(identity, geometry, fresnelMaterial));
        } else if (slot >= 2 && slot <= 6) {
            if (wide) {
                deferred.push_back(sink.meshDraw(identity, geometry, solidMaterial));
            }
        } else if (slot == 9 || slot == 10) {
            sink.add(sink.meshDraw(turnMatrix(i, state.seconds), geometry, sceneMaterial));
        } else if (slot >= 7) {
            const glm::mat4 model = turnMatrix(i, state.seconds) * bobMatrix(i, state.seconds);
            sink.add(sink.meshDraw(model, geometry, sceneMaterial));
        }
    }

    const glm::mat4 character = glm::scale(state.object, glm::vec3(1.6f));
    for (const ImportedMesh* mesh : scenes.character->meshes) {
        sink.add(sink.meshDraw(character, mesh->geometryId, sink.material(materials.scene)));
    }

    if (s == 1) {
        const std::vector<ImportedMesh*>& drones = scenes.drones->meshes;
        for (uint32_t j = 0; j < drones.size(); ++j) {
            const auto& material = j == 2 ? sceneMaterial : fresnelMaterial;
            sink.add(sink.meshDraw(droneMatrix(j, state.seconds), drones[j]->geometryId, material));
        }
    }

    for (const auto& draw : deferred) {
        sink.add(draw);
    }

    sink.add(sink.screenDraw(sink.material(materials.postfx)));
    sink.add(sink.screenDraw(sink.material(materials.postfx2)));
    switch (overlayAt(state.seconds)) {
    case Overlay::Hud:
        sink.add(sink.screenDraw(sink.material(materials.hud[static_cast<uint32_t>(state.hudFrame) & 7u])));
        break;
    case Overlay::FinalPage:
        sink.add(sink.screenDraw(sink.material(materials.finalPage)));
        break;
    case Overlay::None:
        break;
    }
}
