/*
 * Builds four drone meshes over three materials, all baked into world positions: scout, sentinel,
 * the hauler at mesh index 2, and the swarm, with sentinel and swarm sharing one material.
 * quadRotor appends a body, skirt, four arms with rotor rings and hubs, and a front sensor, each
 * sized by `size` and posed by `place`, so the swarm's six copies land in one mesh.
 */
#include "Scenes.h"

#include <cmath>

namespace SceneGen {

namespace {

// A quad-rotor: a body, four arms with rotor rings, and a sensor eye in front.
void quadRotor(MeshBuilder& to, const glm::mat4& place, float size) {
    to.icosphere(place * scale({size, 0.55f * size, size}), 1);
    to.frustum(place * translate({0, -0.55f * size, 0}) * scale({1, 0.3f * size, 1}), 0.4f * size,
               0.8f * size, 12);
    for (int arm = 0; arm < 4; ++arm) {
        const glm::mat4 turn = place * rotateY(45.0f + 90.0f * static_cast<float>(arm));
        to.box(turn * translate({1.4f * size, 0, 0}) * scale({1.8f * size, 0.15f * size, 0.22f * size}));
        to.torus(turn * translate({2.3f * size, 0.12f * size, 0}) * scale(glm::vec3(0.75f * size)), 0.1f, 14,
                 5);
        to.cylinder(turn * translate({2.3f * size, -0.1f * size, 0}) *
                        scale({0.15f * size, 0.35f * size, 0.15f * size}),
                    8);
    }
    to.sphere(place * translate({0, 0, 0.95f * size}) * scale(glm::vec3(0.3f * size)), 8, 12);
}

} // namespace

SceneFile buildDrones() {
    SceneFile scene;
    const uint32_t glow = scene.addMaterial("DroneGlow", {0.3f, 0.9f, 1.0f});
    const uint32_t ember = scene.addMaterial("DroneEmber", {1.0f, 0.55f, 0.2f});
    const uint32_t hull = scene.addMaterial("DroneHull", {0.55f, 0.58f, 0.62f});

    MeshBuilder scout(scene.addMesh("DroneScout", glow));
    // rotateY(90) turns the sensor's +Z to +X, so the scout at x = 14 faces away from the centre.
    quadRotor(scout, translate({14, 0, 0}) * rotateY(90.0f), 2.4f);

    MeshBuilder sentinel(scene.addMesh("DroneSentinel", ember));
    // `at` carries a 1.6 scale, so the core ends with radius 2.88 and the two rings 4.8 and 5.44.
    const glm::mat4 at = translate({-10, 3, 9}) * rotateY(-40.0f) * scale(glm::vec3(1.6f));
    sentinel.icosphere(at * scale(glm::vec3(1.8f)), 2);
    sentinel.torus(at * rotateX(90.0f) * scale(glm::vec3(3.0f)), 0.08f, 32, 6);
    sentinel.torus(at * scale(glm::vec3(3.4f)), 0.08f, 32, 6);
    // rotateZ(-90) sends +Y to +X and rotateZ(90) to -X, so each cone's base sits at x = ±2.2 and
    // its 0.1 tip points outward.
    for (float side : {-1.0f, 1.0f})
        sentinel.frustum(at * translate({side * 2.2f, 0, 0}) * rotateZ(side * -90.0f) * scale({1, 1.6f, 1}),
                         0.6f, 0.1f, 12);

    // The solid one: a heavy lifter carrying a container.
    MeshBuilder hauler(scene.addMesh("DroneHauler", hull));
    const glm::mat4 base = translate({0, -4, -13}) * rotateY(15.0f) * scale(glm::vec3(1.5f));
    hauler.box(base * scale({4.5f, 1.4f, 6.0f}));
    hauler.box(base * translate({0, 1.0f, 1.2f}) * scale({2.4f, 0.8f, 2.4f}));
    for (float x : {-1.0f, 1.0f})
        for (float z : {-1.0f, 1.0f}) {
            // rod takes world points and a world radius, so 0.4 does not grow with the 1.5 scale
            // of `base`.
            hauler.rod(glm::vec3(base * glm::vec4(x * 2.0f, 0, z * 2.6f, 1)),
                       glm::vec3(base * glm::vec4(x * 3.6f, 0.4f, z * 3.8f, 1)), 0.4f, 8);
            hauler.frustum(base * translate({x * 3.6f, 0.1f, z * 3.8f}) * scale({1, 0.6f, 1}), 1.4f, 1.5f,
                           24);
        }
    // Hangers run from y = -0.7 down to -1.9, the top of the container box, which spans -4.3 to
    // -1.9.
    for (float x : {-1.2f, 1.2f})
        hauler.rod(glm::vec3(base * glm::vec4(x, -0.7f, 0, 1)), glm::vec3(base * glm::vec4(x, -1.9f, 0, 1)),
                   0.15f, 8);
    hauler.box(base * translate({0, -3.1f, 0}) * scale({3.4f, 2.4f, 5.0f}));
    for (int rib = -2; rib <= 2; ++rib)
        hauler.box(base * translate({0, -3.1f, static_cast<float>(rib) * 1.1f}) * scale({3.6f, 2.6f, 0.25f}));

    // A small swarm keeping formation above the others.
    MeshBuilder swarm(scene.addMesh("DroneSwarm", ember));
    for (int i = 0; i < 6; ++i) {
        // Six craft at 60° steps on a circle of radius 6; rotateY(a + 90°) turns each front along
        // the circle, the first at (0, 7, 6) facing +X.
        const float a = glm::radians(60.0f * static_cast<float>(i));
        quadRotor(swarm,
                  translate({6.0f * std::sin(a), 7.0f + 1.2f * std::sin(3.0f * a), 6.0f * std::cos(a)}) *
                      rotateY(glm::degrees(a) + 90.0f),
                  0.8f);
    }
    return scene;
}

} // namespace SceneGen
