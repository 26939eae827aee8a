/*
 * Builds the hangar scene as a SceneFile: buildStation registers every material first, then each
 * builder adds named meshes bound to one material index and fills them through MeshBuilder
 * primitives placed by matrices. Room geometry hangs off walls(), which rebuilds the same eight
 * octagon walls on each call, with even-numbered walls glazed; onWall, wallRect and wallBox turn
 * (distance along a wall, world height, depth into the hall) into world points. Window openings,
 * frame mullions and windshield panes all derive from WindowHalfWidth, WindowBottom and WindowTop,
 * so they stay aligned when those change. Pads, craft and cargo stacks share padAngle, and the
 * clones share their angles with the chambers.
 */
#include "Scenes.h"

#include <cmath>
#include <numbers>

namespace SceneGen {

namespace {

// The hangar: an octagonal hall around a reactor at the origin. The demo turns the reactor parts about
// the world Y axis and lifts them by up to 5 units, so they sit around that axis with room to move.
constexpr float FloorY = -12.0f;
constexpr float CeilingY = 105.0f;
constexpr float Apothem = 95.0f;
constexpr float WindowBottom = 22.0f;
constexpr float WindowTop = 68.0f;
constexpr float WindowHalfWidth = 22.0f;
constexpr float CatwalkY = 30.0f;
constexpr float PadRadius = 62.0f;
constexpr float CloneRadius = 42.0f;

// Angles as the camera tracks count them: 0 on +Z, 90 on +X.
glm::vec3 onCircle(float degrees, float radius, float y) {
    // Example: 90 degrees at radius 10 gives (10, y, 0); 0 degrees gives (0, y, 10).
    const float a = glm::radians(degrees);
    return {radius * std::sin(a), y, radius * std::cos(a)};
}

// A wall quad of the room, turned to face the hall's axis.
void inwardQuad(MeshBuilder& to, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
    // This is the winding normal of a, b, c; when it points away from the axis the corners are
    // passed in reverse, so callers may list corners in either winding.
    const glm::vec3 n = glm::cross(b - a, c - a);
    // Only a's horizontal position is used, so the test holds for any quad that lies off the Y
    // axis.
    const glm::vec3 inward{-a.x, 0, -a.z};
    if (glm::dot(n, inward) < 0.0f)
        to.quad(d, c, b, a);
    else
        to.quad(a, b, c, d);
}

// A flat side of the octagon; all eight come out the same width, about 78.7 units for an apothem
// of 95.
struct Wall {
    glm::vec3 left, right; // floor corners, seen from inside
    glm::vec3 along;       // unit vector from left to right
    glm::vec3 inward;      // unit normal into the hall
    float width;
    bool window;
};

// Wall k is centred on angle 45k, so the glazed walls (k = 0, 2, 4, 6) face +Z, +X, -Z and -X.
std::vector<Wall> walls() {
    // Corner radius from the apothem: 95 / cos 22.5° ≈ 102.8.
    const float circum = Apothem / std::cos(glm::radians(22.5f));
    std::vector<Wall> result;
    for (int k = 0; k < 8; ++k) {
        const float centre = 45.0f * static_cast<float>(k);
        Wall w;
        // The left corner takes the larger angle because angles grow towards +X, which is on the
        // left of a viewer on the axis facing the wall.
        w.left = onCircle(centre + 22.5f, circum, FloorY);
        w.right = onCircle(centre - 22.5f, circum, FloorY);
        w.along = glm::normalize(w.right - w.left);
        // Unit vector from the wall's centre straight towards the axis.
        w.inward = -glm::normalize(onCircle(centre, 1.0f, 0.0f));
        w.width = glm::length(w.right - w.left);
        w.window = k % 2 == 0;
        result.push_back(w);
    }
    return result;
}

// The corners sit at FloorY, so the world height y becomes an offset of y - FloorY from them.
glm::vec3 onWall(const Wall& w, float u, float y, float depth = 0.0f) {
    return w.left + w.along * u + glm::vec3(0, y - FloorY, 0) + w.inward * depth;
}

void wallRect(MeshBuilder& to, const Wall& w, float u0, float u1, float y0, float y1, float depth = 0.0f) {
    inwardQuad(to, onWall(w, u0, y0, depth), onWall(w, u1, y0, depth), onWall(w, u1, y1, depth),
               onWall(w, u0, y1, depth));
}

// A box lying against a wall: u along it, y up, d away from it into the hall.
void wallBox(MeshBuilder& to, const Wall& w, float u, float y, float d, glm::vec3 size) {
    const glm::vec3 centre = onWall(w, u, y, d);
    // The frame's columns are the wall's own axes, so size is given as (along the wall, up, into
    // the hall).
    const glm::mat4 frame(glm::vec4(w.along, 0), glm::vec4(0, 1, 0, 0), glm::vec4(w.inward, 0),
                          glm::vec4(centre, 1));
    to.box(frame * scale(size));
}

void buildRoom(SceneFile& scene, uint32_t hull, uint32_t floorMat, uint32_t trim, uint32_t light) {
    const auto hall = walls();

    MeshBuilder wallMesh(scene.addMesh("HangarWalls", hull));
    for (const Wall& w : hall) {
        if (!w.window) {
            wallRect(wallMesh, w, 0, w.width, FloorY, CeilingY);
            continue;
        }
        // The opening is 44 wide and centred; on a 78.7-wide wall it spans u ≈ 17.4 to 61.4, and
        // the four rects are the full-height strips left and right of it plus the panels below and
        // above it.
        const float u0 = w.width / 2 - WindowHalfWidth, u1 = w.width / 2 + WindowHalfWidth;
        wallRect(wallMesh, w, 0, u0, FloorY, CeilingY);
        wallRect(wallMesh, w, u1, w.width, FloorY, CeilingY);
        wallRect(wallMesh, w, u0, u1, FloorY, WindowBottom);
        wallRect(wallMesh, w, u0, u1, WindowTop, CeilingY);
    }
    // Ribs and a skirting give the walls scale.
    for (const Wall& w : hall) {
        // Horizontal bands at heights 0 and 84, stopping 4 units short of each end.
        for (float y : {0.0f, 84.0f})
            wallBox(wallMesh, w, w.width / 2, y, 0.6f, {w.width - 8.0f, 1.6f, 1.2f});
        // Ribs start at u = 12 and step 14 while u < width - 8, giving u = 12, 26, 40, 54, 68.
        for (float u = 12.0f; u < w.width - 8.0f; u += 14.0f) {
            // On a glazed wall this drops ribs within 24 of the centre (26, 40, 54), keeping only
            // those at 12 and 68 clear of the frame.
            if (w.window && std::abs(u - w.width / 2) < WindowHalfWidth + 2.0f)
                continue;
            wallBox(wallMesh, w, u, 46.0f, 0.8f, {2.0f, CeilingY - FloorY, 1.6f});
        }
        if (w.window) {
            const float c = w.width / 2;
            // Sill and lintel are 48 wide, matching the outer edges of the 2-wide jambs placed 23
            // either side of the centre.
            wallBox(wallMesh, w, c, WindowBottom - 1.0f, 1.0f, {2 * WindowHalfWidth + 4.0f, 2.0f, 2.0f});
            wallBox(wallMesh, w, c, WindowTop + 1.0f, 1.0f, {2 * WindowHalfWidth + 4.0f, 2.0f, 2.0f});
            for (float side : {-1.0f, 1.0f})
                wallBox(wallMesh, w, c + side * (WindowHalfWidth + 1.0f), (WindowBottom + WindowTop) / 2,
                        1.0f, {2.0f, WindowTop - WindowBottom + 4.0f, 2.0f});
            // The two mullions at ±WindowHalfWidth/3 and the transom at mid-height fall on the
            // pane edges that buildWindshields uses.
            for (float m : {-WindowHalfWidth / 3, WindowHalfWidth / 3})
                wallBox(wallMesh, w, c + m, (WindowBottom + WindowTop) / 2, 0.3f,
                        {0.8f, WindowTop - WindowBottom, 0.8f});
            wallBox(wallMesh, w, c, (WindowBottom + WindowTop) / 2, 0.3f, {2 * WindowHalfWidth, 0.8f, 0.8f});
        }
    }

    MeshBuilder pillars(scene.addMesh("Pillars", trim));
    // Each wall's left corner is one octagon vertex, so this places one pillar per vertex, centred
    // halfway up the room and pulled in by about 2 units; atan2(x, z) is the corner's onCircle
    // angle, so rotateY turns the pillar towards it.
    for (const Wall& w : hall)
        pillars.box(
            translate(w.left + glm::vec3(0, (CeilingY - FloorY) / 2, 0) - 2.0f * glm::normalize(w.left)) *
            rotateY(glm::degrees(std::atan2(w.left.x, w.left.z))) * scale({5, CeilingY - FloorY, 5}));

    MeshBuilder floor(scene.addMesh("HangarFloor", floorMat));
    // The floor is a fan of eight triangles from the centre listed as (centre, left, right); the
    // ceiling below lists them in the reverse order.
    for (const Wall& w : hall)
        floor.triangle(glm::vec3(0, FloorY, 0), w.left, w.right);
    // Deck plates with gaps between them, kept clear of the reactor well and the walls.
    for (int ix = -9; ix <= 9; ++ix)
        for (int iz = -9; iz <= 9; ++iz) {
            // A 19 × 19 grid of plate centres 10 apart from -90 to 90, raised 0.15 so a 0.3-thick
            // plate rests on the floor.
            const glm::vec3 c{10.0f * static_cast<float>(ix), FloorY + 0.15f, 10.0f * static_cast<float>(iz)};
            const float r = std::max(std::abs(c.x), std::abs(c.z)), d = glm::length(glm::vec2(c.x, c.z));
            // Plates go when closer than 30 to the axis, past 80 on either axis, or where |x| +
            // |z| exceeds 110, which cuts the square's corners: (70, 40) stays with a sum of 110,
            // (80, 40) goes with 120.
            if (d < 30.0f || r > 80.0f || std::abs(c.x) + std::abs(c.z) > 110.0f)
                continue;
            // 9.4-wide plates on a 10-unit pitch leave 0.6 gaps.
            floor.box(c, {9.4f, 0.3f, 9.4f});
        }

    MeshBuilder ceiling(scene.addMesh("HangarCeiling", hull));
    for (const Wall& w : hall)
        ceiling.triangle(glm::vec3(0, CeilingY, 0), w.right + glm::vec3(0, CeilingY - FloorY, 0),
                         w.left + glm::vec3(0, CeilingY - FloorY, 0));
    // o runs from -80 to 80 in steps of 20, giving nine beams along each horizontal axis that
    // cross as a grid at two depths below the ceiling.
    for (int i = -8; i <= 8; i += 2) {
        const float o = 10.0f * static_cast<float>(i);
        // For these offsets 2.414 × 95 - |o| is at least 149, so half works out to 0.98 × 95 ≈
        // 93.1 for every beam.
        const float half = std::min(Apothem, 2.414f * Apothem - std::abs(o)) * 0.98f;
        ceiling.box({o, CeilingY - 2.5f, 0}, {1.8f, 5.0f, 2 * half});
        ceiling.box({0, CeilingY - 4.0f, o}, {2 * half, 2.0f, 1.4f});
    }
    ceiling.torus(translate({0, CeilingY - 6.0f, 0}) * scale(glm::vec3(30.0f)), 0.06f, 64, 10);

    MeshBuilder catwalk(scene.addMesh("Catwalk", trim));
    for (const Wall& w : hall) {
        // The deck is 8 deep at height 30; the posts stand every 5 units at depth 7.8, and the
        // rail's height of 3.4 equals the posts' centre of 1.9 plus half their height of 3.
        wallBox(catwalk, w, w.width / 2, CatwalkY, 4.0f, {w.width - 2.0f, 0.8f, 8.0f});
        for (float u = 3.0f; u < w.width - 2.0f; u += 5.0f)
            wallBox(catwalk, w, u, CatwalkY + 1.9f, 7.8f, {0.3f, 3.0f, 0.3f});
        wallBox(catwalk, w, w.width / 2, CatwalkY + 3.4f, 7.8f, {w.width - 2.0f, 0.35f, 0.35f});
        wallBox(catwalk, w, w.width / 2, CatwalkY - 1.5f, 1.0f, {w.width - 6.0f, 2.2f, 2.0f});
    }

    MeshBuilder lights(scene.addMesh("LightStrips", light));
    for (const Wall& w : hall) {
        // Two strips per wall, one at height 90 and one 3 above the floor.
        wallBox(lights, w, w.width / 2, 90.0f, 1.4f, {w.width - 10.0f, 0.8f, 0.4f});
        wallBox(lights, w, w.width / 2, FloorY + 3.0f, 1.4f, {w.width - 10.0f, 0.5f, 0.4f});
    }
    // Sixteen floor markers 22.5 degrees apart on radius 31, just outside the 30-unit clear zone
    // of the deck plates, each turned by its own angle.
    for (int k = 0; k < 16; ++k)
        lights.box(translate(onCircle(22.5f * static_cast<float>(k), 31.0f, FloorY + 0.4f)) *
                   rotateY(22.5f * static_cast<float>(k)) * scale({3.0f, 0.5f, 1.0f}));
}

void buildOutside(SceneFile& scene, uint32_t planetMat, uint32_t rock) {
    // Seen through the windows of the four glazed walls.
    MeshBuilder planet(scene.addMesh("Planet", planetMat));
    // At angle 0, 520 out and 40 up, the planet lies straight behind glazed wall 0; its ring
    // shares that centre and is tilted 14 degrees about X.
    planet.sphere(translate(onCircle(0.0f, 520.0f, 40.0f)) * scale(glm::vec3(210.0f)), 32, 64);
    planet.torus(translate(onCircle(0.0f, 520.0f, 40.0f)) * rotateX(14.0f) * scale(glm::vec3(330.0f)), 0.06f,
                 96, 4);
    MeshBuilder debris(scene.addMesh("Asteroids", rock));
    for (int i = 0; i < 14; ++i) {
        const float f = static_cast<float>(i);
        // 90 × (i % 4) puts each rock near one glazed direction, and the sine term swings it up to
        // 17 degrees either way; i = 1 gives 90 + 17 sin 2.3 + 5 ≈ 107.7.
        const float angle = 90.0f * static_cast<float>(i % 4) + 17.0f * std::sin(f * 2.3f) + 5.0f;
        // Radius ranges from 130 to 210, beyond the 95 apothem, and height from 25 to 65, inside
        // the window's band of 22 to 68.
        debris.icosphere(translate(onCircle(angle, 170.0f + 40.0f * std::sin(f * 1.7f),
                                            45.0f + 20.0f * std::cos(f * 3.1f))) *
                             rotateY(37.0f * f) *
                             scale({3.0f + f * 0.5f, 2.2f + std::fmod(f, 3.0f), 2.8f + f * 0.3f}),
                         1);
    }
}

void buildWindshields(SceneFile& scene, uint32_t glass) {
    MeshBuilder panes(scene.addMesh("Windshields", glass));
    for (const Wall& w : walls()) {
        if (!w.window)
            continue;
        const float c = w.width / 2;
        for (int col = 0; col < 3; ++col) {
            // Three columns, each 44 / 3 ≈ 14.7 wide, starting at c - 22, in two rows split at
            // height 45; the 0.2 depth sets them just in front of the wall plane and behind the
            // mullions at 0.3.
            const float u0 = c - WindowHalfWidth + static_cast<float>(col) * 2 * WindowHalfWidth / 3;
            const float u1 = u0 + 2 * WindowHalfWidth / 3;
            wallRect(panes, w, u0, u1, WindowBottom, (WindowBottom + WindowTop) / 2, 0.2f);
            wallRect(panes, w, u0, u1, (WindowBottom + WindowTop) / 2, WindowTop, 0.2f);
        }
    }
}

void buildReactor(SceneFile& scene, uint32_t hull, uint32_t core, uint32_t pipes, uint32_t warning) {
    MeshBuilder base(scene.addMesh("ReactorBase", hull));
    // A height of -6 - FloorY = 6 brings the base's top to y = -6, where the lower plate is
    // placed.
    base.cylinder(translate({0, FloorY, 0}) * scale({18.0f, -6.0f - FloorY, 18.0f}), 48);
    base.frustum(translate({0, FloorY, 0}) * scale({1, 2.0f, 1}), 24.0f, 20.0f, 48);
    // Eight fins at radius 19.5, between the base's radius of 18 and the flared foot's 24, offset
    // 22.5 degrees from the axes.
    for (int k = 0; k < 8; ++k)
        base.box(translate(onCircle(45.0f * static_cast<float>(k) + 22.5f, 19.5f, FloorY + 4.0f)) *
                 rotateY(45.0f * static_cast<float>(k) + 22.5f) * scale({1.6f, 8.0f, 4.0f}));

    MeshBuilder plate(scene.addMesh("LowerPlate", hull));
    plate.cylinder(translate({0, -6.0f, 0}) * scale({22.0f, 1.5f, 22.0f}), 64);
    for (int k = 0; k < 8; ++k) {
        const float a = 45.0f * static_cast<float>(k);
        // Spokes 18 long centred at radius 12 reach from 3 to 21, inside the plate's radius of 22.
        plate.box(translate(onCircle(a, 12.0f, -4.1f)) * rotateY(a) * scale({1.2f, 0.8f, 18.0f}));
        plate.box(translate(onCircle(a + 22.5f, 20.0f, -4.2f)) * rotateY(a + 22.5f) *
                  scale({3.0f, 0.6f, 2.0f}));
    }

    // Each reactor part is its own named mesh, so each can take its own transform.
    MeshBuilder ico(scene.addMesh("Icosphere.001", core));
    ico.icosphere(translate({0, 14.0f, 0}) * scale(glm::vec3(7.0f)), 1);

    MeshBuilder tube(scene.addMesh("Tube02", pipes));
    tube.torus(translate({0, 14.0f, 0}) * scale(glm::vec3(16.0f)), 1.0f / 16.0f, 72, 12);
    // Four rods at 45-degree offsets run from 9.5 to 15.2, bridging the core of radius 7 and the
    // ring of radius 16, with a block on the ring at each joint.
    for (int k = 0; k < 4; ++k) {
        const float a = 90.0f * static_cast<float>(k) + 45.0f;
        tube.rod(onCircle(a, 9.5f, 14.0f), onCircle(a, 15.2f, 14.0f), 0.5f, 10);
        tube.box(translate(onCircle(a, 16.0f, 14.0f)) * rotateY(a) * scale({3.2f, 3.2f, 2.4f}));
    }

    MeshBuilder tank(scene.addMesh("Cylinder.008", pipes));
    // The tank stands at angle 90 (+X), 26 out; its dome sits at the top of the 12-high cylinder
    // and its bands at radius 3.05 sit just outside its radius of 3.
    const glm::vec3 tankAt = onCircle(90.0f, 26.0f, 2.0f);
    tank.cylinder(translate(tankAt) * scale({3.0f, 12.0f, 3.0f}), 32);
    tank.sphere(translate(tankAt + glm::vec3(0, 12.0f, 0)) * scale({3.0f, 1.6f, 3.0f}), 10, 32);
    for (float y : {1.5f, 6.0f, 10.5f})
        tank.torus(translate(tankAt + glm::vec3(0, y, 0)) * scale(glm::vec3(3.05f)), 0.08f, 32, 6);

    MeshBuilder conduit(scene.addMesh("Cylinder.017", pipes));
    conduit.rod({-12.0f, 30.0f, -20.0f}, {12.0f, 30.0f, -20.0f}, 1.8f, 24);
    // Four collars, each 1.2 long and 2.6 in radius, over the 1.8-radius pipe.
    for (float x : {-12.0f, -4.0f, 4.0f, 12.0f})
        conduit.rod({x - 0.6f, 30.0f, -20.0f}, {x + 0.6f, 30.0f, -20.0f}, 2.6f, 24);

    MeshBuilder disc(scene.addMesh("Cylinder.002", warning));
    const glm::vec3 discAt{14.0f, 40.0f, 14.0f};
    disc.cylinder(translate(discAt) * scale({5.0f, 1.5f, 5.0f}), 40);
    disc.cylinder(translate(discAt + glm::vec3(0, 1.5f, 0)) * scale({2.0f, 2.0f, 2.0f}), 24);
    disc.frustum(translate(discAt - glm::vec3(0, 1.0f, 0)), 3.0f, 5.0f, 40);

    MeshBuilder pylonA(scene.addMesh("Cylinder.004", pipes));
    const glm::vec3 aAt{-26.0f, 26.0f, 12.0f};
    pylonA.cylinder(translate(aAt) * scale({2.5f, 10.0f, 2.5f}), 28);
    pylonA.frustum(translate(aAt + glm::vec3(0, 10.0f, 0)) * scale({1, 2.5f, 1}), 2.5f, 0.0f, 28);
    // The height scale of -2.5 mirrors the top cone, so this one points down from the pylon's
    // base.
    pylonA.frustum(translate(aAt) * scale({1, -2.5f, 1}), 2.5f, 0.0f, 28);

    MeshBuilder pylonB(scene.addMesh("Cylinder.005", warning));
    const glm::vec3 bAt{12.0f, 10.0f, -32.0f};
    pylonB.cylinder(translate(bAt) * scale({2.5f, 10.0f, 2.5f}), 28);
    for (float y : {0.0f, 5.0f, 10.0f})
        pylonB.cylinder(translate(bAt + glm::vec3(0, y - 0.4f, 0)) * scale({3.2f, 0.8f, 3.2f}), 28);
}

// The five craft parked on their pads, nose towards the reactor. Local frame: nose +Z, wheels on y = 0.
void shuttle(MeshBuilder& to, const glm::mat4& at) {
    // The fuselage runs from z = -7 to 6; rotateX(90) turns the frustum's +Y to +Z, so the nose
    // cone extends 3.5 forward from z = 6.
    to.rod(glm::vec3(at * glm::vec4(0, 3.2f, -7, 1)), glm::vec3(at * glm::vec4(0, 3.2f, 6, 1)), 2.0f, 24);
    to.frustum(at * translate({0, 3.2f, 6}) * rotateX(90.0f) * scale({1, 3.5f, 1}), 2.0f, 0.4f, 24);
    to.prism(at * translate({0, 2.6f, 0}) * scale({1, 0.4f, 1}), {{-9, -5}, {-2, 3}, {2, 3}, {9, -5}});
    // rotateZ(90) stands the outline up as a tail fin; the half-unit shift, applied first, moves
    // it by half its unscaled thickness before the 0.4 scale.
    to.prism(at * translate({0, 4.4f, -6}) * rotateZ(90.0f) * scale({1, 0.4f, 1}) * translate({0, -0.5f, 0}),
             {{0, -1}, {0, 2.5f}, {4.5f, -1.5f}, {4.5f, -2.5f}});
    // rotateX(-90) points the engine frustums back from z = -7, their radius growing from 0.8 to
    // 1.1.
    for (float x : {-1.1f, 1.1f})
        to.frustum(at * translate({x, 3.2f, -7}) * rotateX(-90.0f) * scale({1, 1.5f, 1}), 0.8f, 1.1f, 16);
    // Each leg runs from a ground point to a point halfway towards the axis and 2.4 up.
    for (glm::vec3 leg : {glm::vec3{0, 0, 4}, glm::vec3{-3, 0, -4}, glm::vec3{3, 0, -4}})
        to.rod(glm::vec3(at * glm::vec4(leg, 1)),
               glm::vec3(at * glm::vec4(leg * 0.5f + glm::vec3(0, 2.4f, 0), 1)), 0.25f, 8);
}

void hauler(MeshBuilder& to, const glm::mat4& at) {
    to.box(at * translate({0, 4.5f, 0}) * scale({6.0f, 5.0f, 14.0f}));
    to.box(at * translate({0, 5.2f, 8.0f}) * rotateX(12.0f) * scale({4.5f, 3.4f, 3.0f}));
    for (float x : {-4.4f, 4.4f})
        for (float z : {-4.0f, 0.5f})
            to.box(at * translate({x, 4.0f, z}) * scale({2.6f, 3.2f, 4.0f}));
    for (float x : {-2.2f, 2.2f}) {
        to.box(at * translate({x, 0.3f, 0}) * scale({0.8f, 0.6f, 15.0f}));
        to.frustum(at * translate({x, 5.0f, -7.0f}) * rotateX(-90.0f) * scale({1, 2.0f, 1}), 1.2f, 1.6f, 16);
    }
    // Four struts, each from y = 0.6 to 2.0, join the skids to the body above them.
    for (float z : {-5.0f, 5.0f})
        for (float x : {-2.2f, 2.2f})
            to.rod(glm::vec3(at * glm::vec4(x, 0.6f, z, 1)), glm::vec3(at * glm::vec4(x, 2.0f, z, 1)), 0.3f,
                   8);
}

void fighter(MeshBuilder& to, const glm::mat4& at) {
    to.rod(glm::vec3(at * glm::vec4(0, 2.5f, -6, 1)), glm::vec3(at * glm::vec4(0, 2.5f, 3, 1)), 1.2f, 20);
    to.frustum(at * translate({0, 2.5f, 3}) * rotateX(90.0f) * scale({1, 5.0f, 1}), 1.2f, 0.0f, 20);
    to.prism(at * translate({0, 2.3f, 0}) * scale({1, 0.3f, 1}), {{-8, -6}, {0, 4}, {8, -6}});
    to.sphere(at * translate({0, 3.5f, 1.5f}) * scale({0.8f, 0.7f, 2.0f}), 10, 16);
    for (float x : {-2.2f, 2.2f}) {
        // rotateZ(90 + 5x) cants the two fins by 11 degrees either way for x = ±2.2.
        to.prism(at * translate({x, 2.6f, -5}) * rotateZ(90.0f + x * 5.0f) * scale({1, 0.25f, 1}) *
                     translate({0, -0.5f, 0}),
                 {{0, -1}, {0, 1.5f}, {3.5f, -1}});
        to.rod(glm::vec3(at * glm::vec4(x * 2.6f, 2.2f, -3, 1)),
               glm::vec3(at * glm::vec4(x * 2.6f, 2.2f, 4, 1)), 0.2f, 8);
    }
    for (glm::vec3 leg : {glm::vec3{0, 0, 3}, glm::vec3{-2, 0, -3}, glm::vec3{2, 0, -3}})
        to.rod(glm::vec3(at * glm::vec4(leg, 1)), glm::vec3(at * glm::vec4(leg.x * 0.6f, 2.0f, leg.z, 1)),
               0.2f, 8);
}

void rover(MeshBuilder& to, const glm::mat4& at) {
    to.box(at * translate({0, 2.6f, 0}) * scale({7.0f, 2.4f, 10.0f}));
    to.box(at * translate({0, 3.9f, 3.5f}) * rotateX(-15.0f) * scale({6.0f, 1.2f, 3.0f}));
    // Six wheels: rotateZ(90) lays the cylinder's axis along X, and the half-unit shift applied
    // first offsets its unit length by half.
    for (float x : {-4.0f, 4.0f})
        for (float z : {-3.5f, 0.0f, 3.5f})
            to.cylinder(at * translate({x, 1.4f, z}) * rotateZ(90.0f) * scale({1.4f, 1.0f, 1.4f}) *
                            translate({0, -0.5f, 0}),
                        20);
    to.frustum(at * translate({0, 3.8f, -1.0f}), 2.2f, 1.6f, 20);
    to.rod(glm::vec3(at * glm::vec4(0, 4.3f, -0.5f, 1)), glm::vec3(at * glm::vec4(0, 4.6f, 5.5f, 1)), 0.3f,
           10);
    to.rod(glm::vec3(at * glm::vec4(-2.5f, 3.8f, -4.0f, 1)), glm::vec3(at * glm::vec4(-2.5f, 8.0f, -4.5f, 1)),
           0.08f, 6);
}

void probe(MeshBuilder& to, const glm::mat4& at) {
    to.cylinder(at * translate({0, 1.0f, 0}) * scale({2.0f, 6.0f, 2.0f}), 8);
    to.frustum(at * translate({0, 7.0f, 0}) * scale({1, 1.8f, 1}), 0.4f, 4.0f, 32, false);
    to.frustum(at * translate({0, 6.99f, 0}) * scale({1, 1.8f, 1}), 0.4f, 4.0f, 32, false);
    to.rod(glm::vec3(at * glm::vec4(0, 7.0f, 0, 1)), glm::vec3(at * glm::vec4(0, 10.5f, 0, 1)), 0.12f, 8);
    for (float x : {-1.0f, 1.0f}) {
        to.rod(glm::vec3(at * glm::vec4(x * 2.0f, 4.0f, 0, 1)),
               glm::vec3(at * glm::vec4(x * 3.5f, 4.0f, 0, 1)), 0.2f, 8);
        // Three panels per side centred 5.2, 8.4 and 11.6 out, each 3 wide, leaving 0.2 gaps.
        for (int p = 0; p < 3; ++p)
            to.box(at * translate({x * (5.2f + 3.2f * static_cast<float>(p)), 4.0f, 0}) *
                   scale({3.0f, 0.15f, 4.2f}));
    }
    for (int k = 0; k < 3; ++k)
        to.rod(glm::vec3(at * glm::vec4(onCircle(120.0f * static_cast<float>(k), 1.5f, 1.2f), 1)),
               glm::vec3(at * glm::vec4(onCircle(120.0f * static_cast<float>(k), 3.0f, 0.0f), 1)), 0.18f, 8);
}

float padAngle(int craft) {
    // Gives 36, 108, 180, 252 and 324: five pads evenly 72 degrees apart.
    return 36.0f + 72.0f * static_cast<float>(craft);
}

// Cargo between the pads and an overhead crane, so that the wide shots have something at every depth.
void buildCargo(SceneFile& scene, uint32_t crateMat, uint32_t trim) {
    MeshBuilder crates(scene.addMesh("CargoCrates", crateMat));
    for (int stack = 0; stack < 5; ++stack) {
        // Adding 36 puts each stack halfway between pads k and k + 1; stack 4 lands on 360,
        // between the pads at 324 and 36.
        const float angle = padAngle(stack) + 36.0f;
        for (int k = 0; k < 3; ++k) {
            const float f = static_cast<float>(k + stack);
            // Crates sit 4 degrees apart, and k = 2 is raised by 6, one crate's height; the second
            // box is a thin 6.3-wide band around each crate.
            const glm::vec3 at = onCircle(angle + 4.0f * static_cast<float>(k) - 4.0f,
                                          72.0f + 2.0f * std::sin(f), FloorY + 3.0f + (k == 2 ? 6.0f : 0.0f));
            crates.box(translate(at) * rotateY(angle + 17.0f * f) * scale(glm::vec3(6.0f)));
            crates.box(translate(at) * rotateY(angle + 17.0f * f) * scale({6.3f, 0.6f, 6.3f}));
        }
    }

    MeshBuilder crane(scene.addMesh("Gantry", trim));
    // The gantry beam spans 160 along X at height 75 and z = 50, hung from rods at x = ±78 that
    // reach the ceiling; the hook hangs 30 below the hoist.
    const float y = 75.0f, z = 50.0f;
    crane.box({0, y, z}, {160.0f, 3.0f, 4.0f});
    crane.box({0, y + 2.5f, z}, {160.0f, 0.6f, 2.0f});
    for (float x : {-78.0f, 78.0f})
        crane.rod({x, y, z}, {x, CeilingY, z}, 1.2f, 12);
    const glm::vec3 hoist{22.0f, y - 3.0f, z};
    crane.box(hoist, {6.0f, 4.0f, 6.0f});
    crane.rod(hoist, hoist - glm::vec3(0, 30.0f, 0), 0.25f, 8);
    crane.box(hoist - glm::vec3(0, 31.0f, 0), {2.5f, 1.5f, 2.5f});
}

} // namespace

SceneFile buildStation() {
    SceneFile scene;
    // Each addMaterial returns the index that addMesh takes for its material.
    const uint32_t hull = scene.addMaterial("HullPanel", {0.46f, 0.49f, 0.54f});
    const uint32_t floorMat = scene.addMaterial("DeckPlate", {0.22f, 0.23f, 0.26f});
    const uint32_t trim = scene.addMaterial("DarkTrim", {0.16f, 0.17f, 0.2f});
    const uint32_t light = scene.addMaterial("LightStrip", {0.95f, 0.97f, 1.0f});
    const uint32_t glass = scene.addMaterial("WindowGlass", {0.45f, 0.75f, 0.95f});
    const uint32_t core = scene.addMaterial("ReactorCore", {1.0f, 0.55f, 0.15f});
    const uint32_t pipes = scene.addMaterial("Pipework", {0.72f, 0.45f, 0.3f});
    const uint32_t warning = scene.addMaterial("HazardYellow", {0.95f, 0.78f, 0.12f});
    const uint32_t planetMat = scene.addMaterial("PlanetSurface", {0.3f, 0.45f, 0.8f});
    const uint32_t rock = scene.addMaterial("Rock", {0.42f, 0.38f, 0.35f});
    const uint32_t hologram = scene.addMaterial("CloneHologram", {0.35f, 0.6f, 1.0f});
    // paints[k] goes with names[k] and builders[k] below.
    const uint32_t paints[5] = {scene.addMaterial("PaintVartelo", {0.9f, 0.9f, 0.92f}),
                                scene.addMaterial("PaintOskrin", {0.85f, 0.5f, 0.15f}),
                                scene.addMaterial("PaintBelmuth", {0.7f, 0.1f, 0.12f}),
                                scene.addMaterial("PaintTazzor", {0.35f, 0.45f, 0.25f}),
                                scene.addMaterial("PaintNivrel", {0.8f, 0.7f, 0.3f})};

    buildRoom(scene, hull, floorMat, trim, light);
    buildOutside(scene, planetMat, rock);
    buildCargo(scene, scene.addMaterial("CrateOrange", {0.8f, 0.42f, 0.12f}), trim);

    MeshBuilder pads(scene.addMesh("LandingPads", warning));
    std::vector<glm::vec2> hexagon;
    // A hexagon of radius 11 with a vertex on +Z, using the same sin/cos order as onCircle.
    for (int k = 0; k < 6; ++k)
        hexagon.emplace_back(11.0f * std::sin(glm::radians(60.0f * static_cast<float>(k))),
                             11.0f * std::cos(glm::radians(60.0f * static_cast<float>(k))));
    for (int craft = 0; craft < 5; ++craft)
        pads.prism(translate(onCircle(padAngle(craft), PadRadius, FloorY)) * scale({1, 0.7f, 1}), hexagon);

    MeshBuilder chambers(scene.addMesh("CloneChambers", trim));
    for (int k = 0; k < 8; ++k) {
        // Chambers sit at 22.5 + 45k, the same angles as the clones below.
        const glm::vec3 at = onCircle(22.5f + 45.0f * static_cast<float>(k), CloneRadius, FloorY);
        chambers.cylinder(translate(at) * scale({3.2f, 1.2f, 3.2f}), 32);
        chambers.torus(translate(at + glm::vec3(0, 10.0f, 0)) * scale(glm::vec3(3.0f)), 0.08f, 24, 6);
        for (int s = 0; s < 3; ++s)
            chambers.rod(at + onCircle(120.0f * static_cast<float>(s), 3.0f, 1.2f),
                         at + onCircle(120.0f * static_cast<float>(s), 3.0f, 10.0f), 0.18f, 8);
    }

    buildReactor(scene, hull, core, pipes, warning);
    buildWindshields(scene, glass);

    MeshBuilder clones(scene.addMesh("HumanoidClones", hologram));
    for (int k = 0; k < 8; ++k) {
        const float a = 22.5f + 45.0f * static_cast<float>(k);
        // Passing the same builder nine times puts every part of each figure into the one
        // HumanoidClones mesh; the height includes 1.2, the chamber base's height, and a + 180
        // turns the figure towards the axis.
        buildFigure({clones, clones, clones, clones, clones, clones, clones, clones, clones},
                    translate(onCircle(a, CloneRadius, FloorY + 1.2f + 2.0f * 2.0f)) * rotateY(a + 180.0f) *
                        scale(glm::vec3(2.0f)),
                    6);
    }

    const char* names[5] = {"Vartelo", "Oskrin", "Belmuth", "Tazzor", "Nivrel"};
    void (*const builders[5])(MeshBuilder&, const glm::mat4&) = {shuttle, hauler, fighter, rover, probe};
    for (int craft = 0; craft < 5; ++craft) {
        MeshBuilder ship(scene.addMesh(names[craft], paints[craft]));
        // rotateY(padAngle + 180) turns the local +Z nose from pointing outward to pointing at the
        // axis.
        builders[craft](ship, translate(onCircle(padAngle(craft), PadRadius, FloorY + 0.7f)) *
                                  rotateY(padAngle(craft) + 180.0f));
    }
    return scene;
}

} // namespace SceneGen
