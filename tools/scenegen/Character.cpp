/*
 * Builds the floating astronaut as nine meshes over six materials. buildFigure appends primitives
 * for every body part to the builders it is handed, each posed by `place` multiplied on the left
 * of its local offset and scale, so one matrix moves the whole figure; limb joins two points with
 * a rod and a joint sphere. buildCharacter makes the materials and meshes, then calls buildFigure
 * once with the identity at detail 20.
 */
#include "Scenes.h"

namespace SceneGen {

namespace {

// The rod is built in world space from the two placed endpoints, so its radius needs the scale of
// `place` applied by hand, while the joint sphere at `b` goes through `place` and takes its scale
// from the matrix.
void limb(MeshBuilder& to, glm::vec3 a, glm::vec3 b, float radius, const glm::mat4& place, int segments) {
    const glm::vec3 pa(place * glm::vec4(a, 1)), pb(place * glm::vec4(b, 1));
    // The scale is the length of the X column of `place`; a place scaled by 2 turns radius 0.13
    // into 0.26.
    const float s = glm::length(glm::vec3(place[0]));
    to.rod(pa, pb, radius * s, segments);
    // The 1.05 makes the joint a shade wider than the rod, so the rod's end stays inside it.
    to.sphere(place * translate(b) * scale(glm::vec3(radius * 1.05f)), segments / 2, segments);
}

} // namespace

void buildFigure(const FigureParts& parts, const glm::mat4& place, int detail) {
    const int round = detail, ring = detail / 2;
    // Torso: hips to shoulders, a little flatter front to back.
    parts.suit.frustum(place * translate({0, -0.25f, 0}) * scale({1, 1.3f, 0.68f}), 0.42f, 0.52f, round);
    // Transforms read right to left: the unit frustum is squashed to 0.4 high, so this hip piece
    // runs from y = -0.62 to -0.22, radius 0.56 below narrowing to 0.44 above, before `place`
    // poses it.
    parts.suit.frustum(place * translate({0, -0.62f, 0}) * scale({1, 0.4f, 0.72f}), 0.56f, 0.44f, round);
    parts.suit.sphere(place * translate({0, -0.3f, 0}) * scale({0.44f, 0.3f, 0.32f}), ring, round);
    // The torus ring of radius 1 shrinks to 0.44, a belt at y = -0.12 whose tube is scaled with
    // it.
    parts.suit.torus(place * translate({0, -0.12f, 0}) * scale({0.44f, 0.44f, 0.31f}), 0.12f, round, ring);
    parts.suit.sphere(place * translate({0, 0.98f, 0.02f}) * scale({0.56f, 0.2f, 0.38f}), ring, round);
    parts.suit.cylinder(place * translate({0, 1.02f, 0}) * scale({0.15f, 0.26f, 0.15f}), round);
    parts.suit.box(place * translate({0, 0.5f, 0.34f}) * rotateX(-8.0f) * scale({0.34f, 0.22f, 0.06f}));

    parts.head.sphere(place * translate({0, 1.52f, 0.02f}) * scale({0.33f, 0.37f, 0.34f}), ring + 2,
                      round + 4);
    parts.head.sphere(place * translate({0, 1.47f, 0.34f}) * scale(glm::vec3(0.045f)), 4, 8);

    // Short bob with a fringe, and a ponytail that floats straight out behind her as she drifts.
    parts.hair.sphere(place * translate({0, 1.6f, -0.04f}) * scale({0.36f, 0.33f, 0.35f}), ring + 2,
                      round + 4);
    parts.hair.box(place * translate({0, 1.82f, 0.22f}) * rotateX(-25.0f) * scale({0.5f, 0.1f, 0.18f}));
    // Six spheres step down 0.07 and back 0.15 each while shrinking; the last, i = 5, sits at y
    // 1.27, z -1.11 with radius 0.08.
    for (int i = 0; i < 6; ++i) {
        const float f = static_cast<float>(i);
        parts.hair.sphere(place * translate({0, 1.62f - 0.07f * f, -0.36f - 0.15f * f}) *
                              scale(glm::vec3(0.14f - 0.012f * f)),
                          ring, round / 2 + 2);
    }

    parts.visor.box(place * translate({0, 1.58f, 0.29f}) * rotateX(-6.0f) * scale({0.5f, 0.13f, 0.12f}));
    for (float side : {-1.0f, 1.0f}) {
        // The trailing translate centres the unit cylinder on its axis before the 90° turn about Z
        // lays it along X, so each piece spans 0.04 either side of x = ±0.31.
        parts.visor.cylinder(place * translate({side * 0.31f, 1.5f, 0}) * rotateZ(90.0f) *
                                 scale({0.11f, 0.08f, 0.11f}) * translate({0, -0.5f, 0}),
                             round);
    }

    for (float side : {-1.0f, 1.0f}) {
        parts.arms.sphere(place * translate({side * 0.58f, 0.92f, 0}) * scale(glm::vec3(0.17f)), ring, round);
        limb(parts.arms, {side * 0.6f, 0.9f, 0}, {side * 0.88f, 0.22f, 0.12f}, 0.13f, place, round);
        limb(parts.arms, {side * 0.88f, 0.22f, 0.12f}, {side * 0.82f, -0.38f, 0.42f}, 0.11f, place, round);
        parts.gloves.sphere(place * translate({side * 0.83f, -0.5f, 0.48f}) * scale({0.12f, 0.15f, 0.12f}),
                            ring, round);
        // alongAxis places the cuff between two posed points with the X scale of `place` as
        // radius, so 0.14 and 0.13 end up as radii in figure units.
        parts.gloves.frustum(alongAxis(glm::vec3(place * glm::vec4(side * 0.82f, -0.3f, 0.38f, 1)),
                                       glm::vec3(place * glm::vec4(side * 0.83f, -0.42f, 0.45f, 1)),
                                       glm::length(glm::vec3(place[0]))),
                             0.14f, 0.13f, round);

        // Thigh and shin share the knee point, so the joint sphere the first call puts at its end
        // covers the knee.
        limb(parts.legs, {side * 0.22f, -0.38f, 0}, {side * 0.27f, -1.15f, 0.14f}, 0.17f, place, round);
        limb(parts.legs, {side * 0.27f, -1.15f, 0.14f}, {side * 0.27f, -1.78f, -0.02f}, 0.14f, place, round);
        parts.boots.frustum(place * translate({side * 0.27f, -1.86f, 0}) * scale({1, 0.3f, 1}), 0.19f, 0.17f,
                            round);
        parts.boots.box(place * translate({side * 0.27f, -1.92f, 0.1f}) * scale({0.3f, 0.18f, 0.52f}));
    }

    parts.backpack.box(place * translate({0, 0.45f, -0.46f}) * scale({0.72f, 0.92f, 0.34f}));
    parts.backpack.box(place * translate({0, 0.95f, -0.46f}) * scale({0.5f, 0.12f, 0.26f}));
    // Two nozzles at the foot of the pack, widening from radius 0.1 at y = -0.22 to 0.14 at y = 0.
    for (float side : {-1.0f, 1.0f})
        parts.backpack.frustum(place * translate({side * 0.22f, -0.22f, -0.5f}) * scale({1, 0.22f, 1}), 0.1f,
                               0.14f, round);
}

SceneFile buildCharacter() {
    SceneFile scene;
    // Material indices come back in order, 0 to 5, and each mesh below stores one of them.
    const uint32_t suit = scene.addMaterial("SuitWhite", {0.92f, 0.93f, 0.95f});
    const uint32_t skin = scene.addMaterial("Skin", {0.96f, 0.78f, 0.66f});
    const uint32_t hair = scene.addMaterial("HairMagenta", {0.85f, 0.18f, 0.55f});
    const uint32_t visor = scene.addMaterial("VisorCyan", {0.2f, 0.85f, 0.95f});
    const uint32_t trim = scene.addMaterial("TrimOrange", {0.98f, 0.45f, 0.1f});
    const uint32_t pack = scene.addMaterial("PackGrey", {0.35f, 0.37f, 0.42f});

    // Each part is its own mesh so that the file reads as a character, not a single lump.
    MeshBuilder suitB(scene.addMesh("Suit", suit));
    MeshBuilder headB(scene.addMesh("Head", skin));
    MeshBuilder hairB(scene.addMesh("Hair", hair));
    MeshBuilder visorB(scene.addMesh("Visor", visor));
    MeshBuilder armsB(scene.addMesh("Arms", suit));
    MeshBuilder glovesB(scene.addMesh("Gloves", trim));
    MeshBuilder legsB(scene.addMesh("Legs", suit));
    MeshBuilder bootsB(scene.addMesh("Boots", trim));
    MeshBuilder packB(scene.addMesh("Backpack", pack));
    // The builders hold references into scene.meshes; the deque keeps each valid while later
    // addMesh calls grow it.
    buildFigure({suitB, headB, hairB, visorB, armsB, glovesB, legsB, bootsB, packB}, glm::mat4(1.0f), 20);
    return scene;
}

} // namespace SceneGen
