#pragma once

#include "FramePlan.h"
#include "SceneData.h"

#include "render_api/RenderCommand.h"

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <vector>

// A scene of named meshes without buffers, owning its records as the demo owns an imported scene.
class FakeScene {
public:
    FakeScene() = default;
    FakeScene(std::initializer_list<const char*> names, uint32_t firstGeometry) { add(names, firstGeometry); }
    ~FakeScene();
    FakeScene(const FakeScene&) = delete;
    FakeScene& operator=(const FakeScene&) = delete;

    // Appends one mesh per name, with geometry ids counting up from `firstGeometry`.
    void add(std::initializer_list<const char*> names, uint32_t firstGeometry);

    SceneData data;
};

// The demo's three scenes, the mesh table filled from the main one. Main-scene mesh i has geometry
// 100 + i, the character's meshes 200 and 201, drone j 300 + j. The main scene holds every table name:
//   0 "Oskrin" (no slot: mesh 5 bears the name later)   1 to 3 slots 0 to 2   4 "Hull" (no slot)
//   5 to 16 slots 3 to 14
class FakeDemoScenes {
public:
    FakeDemoScenes();
    FrameScenes scenes() const { return {&main.data, &character.data, &drones.data}; }

    FakeScene main;
    FakeScene character;
    FakeScene drones;
};

constexpr uint32_t MainGeometry = 100;
constexpr uint32_t BodyGeometry = 200;
constexpr uint32_t HelmetGeometry = 201;
constexpr uint32_t DroneGeometry = 300;

// The renderer's look-ups without a GPU: geometry id g comes back with index count g, material id m
// with m as its first shader id, so that a recorded draw tells which of each it was given.
struct StandInTables {
    Vantor::RenderAPI::Material getMaterial(uint32_t id) const;
    Vantor::RenderAPI::Geometry getGeometry(uint32_t id) const;
};

// One frame's commands as DemoApp hands them to the renderer.
std::vector<Vantor::RenderAPI::RenderCommand>
recordFrame(const FrameState& state, const FakeDemoScenes& scenes, const DemoMaterials& materials,
            std::vector<Vantor::RenderAPI::DrawCommand>& deferred);

// A recorded command as the draw-list tests compare it: 'V' viewport, 'S' scissor, 'M' mesh draw of a
// geometry, 'Q' full-screen draw (three vertices, no buffers, identity model), with the material id.
struct Drawn {
    char kind;
    uint32_t geometry;
    uint32_t material;
    bool operator==(const Drawn& other) const = default;
};
std::ostream& operator<<(std::ostream& out, const Drawn& drawn);

std::vector<Drawn> drawnOf(const std::vector<Vantor::RenderAPI::RenderCommand>& commands);

// The model matrix of the one draw of `geometry`; a test failure when there is not exactly one.
glm::mat4 modelOf(const std::vector<Vantor::RenderAPI::RenderCommand>& commands, uint32_t geometry);
