/*
 * Drives recordFrame and the frame helpers directly with hand-made FrameState values rather than
 * tracks. The FrameDraws fixture records frames against fake scenes and fixed material ids.
 * drawnOf flattens the commands into entries compared as whole lists, so both what is drawn and
 * its order are checked. Motion over time is tested by choosing times where a sine reaches 1 or
 * another round value, then reading the pose back from the model matrix.
 */
#include "FramePlan.h"
#include "FakeScenes.h"
#include "MatrixNear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using Vantor::RenderAPI::DrawCommand;
using Vantor::RenderAPI::RenderCommand;

constexpr double Pi = 3.14159265358979323846;
// NaN marks a DroneCase field as unchecked; every check on such a field is guarded by isnan.
constexpr float Unchecked = std::numeric_limits<float>::quiet_NaN();

// Distinct ids, with the HUD images at 30 to 37, so a draw's material shows which slot or overlay
// was used.
enum : uint32_t { Scene = 20, Fresnel = 21, Solid = 22, PostFx = 23, PostFx2 = 24, Hud0 = 30, Final = 40 };

DemoMaterials demoMaterials() {
    DemoMaterials m;
    m.scene = Scene;
    m.fresnel = Fresnel;
    m.solid = Solid;
    m.postfx = PostFx;
    m.postfx2 = PostFx2;
    for (uint32_t i = 0; i < 8; ++i) {
        m.hud[i] = Hud0 + i;
    }
    m.finalPage = Final;
    return m;
}

class FrameDraws : public ::testing::Test {
protected:
    std::vector<RenderCommand> record(const FrameState& state) {
        // Builds a fresh material set for each call, while deferred stays in the fixture between
        // calls.
        return recordFrame(state, scenes, demoMaterials(), deferred);
    }

    FakeDemoScenes scenes;
    std::vector<DrawCommand> deferred;
};

// Main-scene meshes are identified by MainGeometry plus their index in the fake scene.
Drawn mainMesh(uint32_t i, uint32_t material) {
    return {'M', MainGeometry + i, material};
}
Drawn screen(uint32_t material) {
    return {'Q', 3, material};
}

// Which groups a scene index shows besides what every frame draws.
struct SceneGroupCase {
    const char* what;
    double sample;
    bool drones;
    bool clones;
    bool wide;
};

class SceneGroups : public FrameDraws, public ::testing::WithParamInterface<SceneGroupCase> {};

TEST_P(SceneGroups, SceneIndexChoosesWhatIsDrawnInOrder) {
    const SceneGroupCase& c = GetParam();
    FrameState state;
    state.seconds = 40.0;
    // Truncated toward zero, so -0.5 and 0.0 both give scene 0, and 1.9 gives scene 1.
    state.sceneIndex = truncToInt32(c.sample);

    // Every frame: the meshes without a slot and slots 7 to 14 at once in mesh order, the character, then
    // slot 0 deferred, then the two effects.
    std::vector<Drawn> expected = {{'V', 0, 0}, {'S', 0, 0}, mainMesh(0, Scene), mainMesh(4, Scene)};
    for (uint32_t i = 9; i <= 16; ++i) {
        expected.push_back(mainMesh(i, Scene));
    }
    expected.push_back({'M', BodyGeometry, Scene});
    expected.push_back({'M', HelmetGeometry, Scene});
    if (c.drones) {
        expected.push_back({'M', DroneGeometry, Fresnel});
        expected.push_back({'M', DroneGeometry + 1, Fresnel});
        expected.push_back({'M', DroneGeometry + 2, Scene});
    }
    // Slot 0 (mesh 1) is deferred on every frame, after any drones and before any clones or wide
    // meshes.
    expected.push_back(mainMesh(1, Fresnel));
    if (c.clones) {
        expected.push_back(mainMesh(2, Fresnel));
    }
    // The wide set is meshes 3, 5, 6, 7 and 8, drawn in that order with the solid material.
    if (c.wide) {
        for (uint32_t i : {3u, 5u, 6u, 7u, 8u}) {
            expected.push_back(mainMesh(i, Solid));
        }
    }
    expected.push_back(screen(PostFx));
    expected.push_back(screen(PostFx2));

    const std::vector<RenderCommand> commands = record(state);
    EXPECT_EQ(drawnOf(commands), expected);
    // Main meshes 0 to 8 are static and keep the identity model; meshes 9 to 16 move and are
    // tested below.
    for (const RenderCommand& command : commands) {
        // The fakes carry each geometry's id in indexCount, which is why it is read as the mesh
        // number.
        const uint32_t geometry = command.draw.geometry.indexCount;
        if (command.type == Vantor::RenderAPI::RenderCommandType::Draw && geometry >= MainGeometry &&
            geometry <= MainGeometry + 8) {
            EXPECT_EQ(command.draw.model, glm::mat4(1.0f)) << "main mesh " << geometry - MainGeometry;
        }
    }
}

// Drones at 1 only, the clones from 99 up, the wide set from 10 to 14 and at 99: each edge and its
// neighbours outside; samples truncate toward zero.
INSTANTIATE_TEST_SUITE_P(
    Edges, SceneGroups,
    ::testing::Values(
        SceneGroupCase{"minus0_5", -0.5, false, false, false}, SceneGroupCase{"s0", 0.0, false, false, false},
        SceneGroupCase{"s1", 1.0, true, false, false}, SceneGroupCase{"sample1_9", 1.9, true, false, false},
        SceneGroupCase{"s2", 2.0, false, false, false}, SceneGroupCase{"s9", 9.0, false, false, false},
        SceneGroupCase{"sample9_99", 9.99, false, false, false},
        SceneGroupCase{"s10", 10.0, false, false, true}, SceneGroupCase{"s14", 14.0, false, false, true},
        SceneGroupCase{"s15", 15.0, false, false, false}, SceneGroupCase{"s98", 98.0, false, false, false},
        SceneGroupCase{"sample98_99", 98.99, false, false, false},
        SceneGroupCase{"s99", 99.0, false, true, true}, SceneGroupCase{"s100", 100.0, false, true, false},
        SceneGroupCase{"huge", 1e12, false, true, false}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(FrameDraws, DeferredListIsRefilledEachFrame) {
    FrameState state;
    state.sceneIndex = 99;
    record(state);
    // Scene 99 defers slot 0, the clones and the five wide meshes, 7 draws in all; scene 0 defers
    // only slot 0. A count of 1 rather than 8 shows the list is cleared before it is refilled.
    EXPECT_EQ(deferred.size(), 7u);
    state.sceneIndex = 0;
    record(state);
    EXPECT_EQ(deferred.size(), 1u);
}

struct OverlayCase {
    double seconds;
    int32_t hudFrame;
    std::vector<Drawn> overlay;
};

TEST_F(FrameDraws, HudAndClosingImageFollowTheEffectsAtTheirTimes) {
    // The HUD image Hud0 + hudFrame follows the effects from 7 s through 30 s and from 95.5 s
    // through 107 s. After 107 s the final page replaces it, and a NaN time draws neither.
    const OverlayCase cases[] = {
        {6.99, 3, {}},
        {7.0, 3, {screen(Hud0 + 3)}},
        {30.0, 0, {screen(Hud0)}},
        {30.01, 3, {}},
        {60.0, 3, {}},
        {95.49, 3, {}},
        {95.5, 7, {screen(Hud0 + 7)}},
        {107.0, 3, {screen(Hud0 + 3)}},
        {107.01, 3, {screen(Final)}},
        {500.0, 3, {screen(Final)}},
        {std::nan(""), 3, {}},
    };
    for (const OverlayCase& c : cases) {
        FrameState state;
        state.seconds = c.seconds;
        state.hudFrame = c.hudFrame;
        std::vector<Drawn> tail = {screen(PostFx), screen(PostFx2)};
        tail.insert(tail.end(), c.overlay.begin(), c.overlay.end());
        const std::vector<Drawn> drawn = drawnOf(record(state));
        ASSERT_GE(drawn.size(), tail.size());
        // Only the last tail.size() entries are compared, so earlier draws do not affect these
        // cases.
        EXPECT_EQ(std::vector<Drawn>(drawn.end() - static_cast<std::ptrdiff_t>(tail.size()), drawn.end()),
                  tail)
            << c.seconds << " s";
    }
}

// A quarter turn about Y: +X goes to -Z, +Z to +X.
const glm::mat4 QuarterTurn({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1});

// Keeps the upper 3x3 and drops the translation, so only the turn is compared.
glm::mat4 rotationPart(const glm::mat4& model) {
    return glm::mat4(glm::mat3(model));
}

struct AnimatedCase {
    const char* name;
    uint32_t mesh;
    bool bobs;
};

// Main-scene mesh i turns by sin(0.2 i + 0.995 * 0.8 t) quarter turns and, where it bobs, rises by
// 5 sin(i + t). Each mesh is looked at where one of the two sines is 1.
TEST_F(FrameDraws, AnimatedSlotsTurnAQuarterAndRiseByFiveWhereTheirSineIsOne) {
    const AnimatedCase cases[] = {
        {"Tube02", 9, true},          {"Cylinder.008", 10, true}, {"LowerPlate", 11, false},
        {"Icosphere.001", 12, false}, {"Cylinder.017", 13, true}, {"Cylinder.002", 14, true},
        {"Cylinder.004", 15, true},   {"Cylinder.005", 16, true},
    };
    for (const AnimatedCase& c : cases) {
        SCOPED_TRACE(c.name);
        FrameState state;
        // Sets the turn's sine argument, 0.2 i + 0.796 t, to 2.5 pi, where sine is 1. For mesh 9,
        // t = (7.854 - 1.8) / 0.796, about 7.61 s.
        state.seconds = (2.5 * Pi - 0.2 * c.mesh) / (0.995 * 0.8);
        const glm::mat4 turned = modelOf(record(state), MainGeometry + c.mesh);
        expectMatNear(rotationPart(turned), QuarterTurn);
        // Meshes that do not bob must stay at the origin while they turn.
        if (!c.bobs) {
            EXPECT_EQ(glm::vec3(turned[3]), glm::vec3(0.0f));
        }

        // Sets i + t to 6.5 pi, so the bob's sine is 1 and a bobbing mesh rises to y = 5.
        state.seconds = 6.5 * Pi - c.mesh;
        const glm::vec4 origin = modelOf(record(state), MainGeometry + c.mesh) * glm::vec4(0, 0, 0, 1);
        EXPECT_NEAR(origin.x, 0.0f, 1e-5f);
        EXPECT_NEAR(origin.y, c.bobs ? 5.0f : 0.0f, 1e-5f);
        EXPECT_NEAR(origin.z, 0.0f, 1e-5f);
    }
}

// A drone's height, yaw and tilt read back from its model matrix: the tilt axis (1, 0, 1) turns only with
// the yaw, and the up axis leans from the vertical by the tilt, toward tilt axis x up.
struct DronePose {
    glm::vec3 position;
    float yaw, tilt, axisLength, upLength;
};

// A yaw θ about Y sends (1, 0, 1) to (cos θ + sin θ, 0, cos θ - sin θ). Then x - z and x + z are 2
// sin θ and 2 cos θ, and atan2 returns θ. The tilt is the up axis's angle from vertical, measured
// toward axis × Y.
DronePose poseOf(const glm::mat4& model) {
    const glm::vec3 axis(model * glm::vec4(1, 0, 1, 0));
    const glm::vec3 up(model * glm::vec4(0, 1, 0, 0));
    const glm::vec3 lean = glm::normalize(glm::cross(axis, glm::vec3(0, 1, 0)));
    return {glm::vec3(model[3]), std::atan2(axis.x - axis.z, axis.x + axis.z),
            std::atan2(glm::dot(up, lean), up.y), glm::length(axis), glm::length(up)};
}

struct DroneCase {
    const char* what;
    uint32_t drone;
    double seconds;
    float height, yaw, tilt;
};

// Drone j flies at 80 + 5 sin(j + t), yaws by sin(t / 2 + j / 20) half turns and tilts by
// sin(0.15 t + j / 20) eighth turns; each time is chosen where one of these has a round value.
TEST_F(FrameDraws, DronesRiseYawAndTiltWithTheirOwnPhase) {
    const float quarter = static_cast<float>(Pi / 2);
    // highest: drone 1 at t = pi/2 - 1 has sin(1 + t) = 1, so height 85. quarterYawThirdDrone: t/2
    // + 2/20 = pi/6, and half a half turn is a quarter. eighthTilt: 0.15 t = pi/2, so a whole
    // eighth turn.
    const DroneCase cases[] = {
        {"atRest", 0, 0.0, 80.0f, 0.0f, 0.0f},
        {"highest", 1, Pi / 2 - 1, 85.0f, Unchecked, Unchecked},
        {"lowest", 0, 1.5 * Pi, 75.0f, Unchecked, Unchecked},
        {"quarterYaw", 0, Pi / 3, Unchecked, quarter, Unchecked},
        {"quarterYawThirdDrone", 2, Pi / 3 - 0.2, Unchecked, quarter, Unchecked},
        {"eighthTilt", 0, Pi / 2 / 0.15, Unchecked, Unchecked, quarter / 2},
        {"eighthTiltThirdDrone", 2, (Pi / 2 - 0.1) / 0.15, Unchecked, Unchecked, quarter / 2},
    };
    for (const DroneCase& c : cases) {
        SCOPED_TRACE(c.what);
        FrameState state;
        state.seconds = c.seconds;
        state.sceneIndex = 1;
        const DronePose pose = poseOf(modelOf(record(state), DroneGeometry + c.drone));
        // Drones move only vertically, so x and z must be exactly 0.
        EXPECT_EQ(pose.position.x, 0.0f);
        EXPECT_EQ(pose.position.z, 0.0f);
        // Scale 1.6 on every axis; (1, 0, 1) has length sqrt 2 before scaling.
        EXPECT_NEAR(pose.axisLength, 1.6f * std::sqrt(2.0f), 1e-5f);
        EXPECT_NEAR(pose.upLength, 1.6f, 1e-5f);
        if (!std::isnan(c.height)) {
            EXPECT_NEAR(pose.position.y, c.height, 1e-4f);
        }
        if (!std::isnan(c.yaw)) {
            EXPECT_NEAR(pose.yaw, c.yaw, 1e-4f);
        }
        if (!std::isnan(c.tilt)) {
            EXPECT_NEAR(pose.tilt, c.tilt, 1e-4f);
        }
    }
}

TEST_F(FrameDraws, CharacterIsTheObjectScaledByOnePointSix) {
    FrameState state;
    // A quarter turn about Y placed at (1.5, 2.5, 3.5). Each axis column is scaled by 1.6 while
    // the translation stays, so the scale acts before the object matrix.
    state.object = glm::mat4({0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1.5f, 2.5f, 3.5f, 1});
    const glm::mat4 character({0, 0, -1.6f, 0}, {0, 1.6f, 0, 0}, {1.6f, 0, 0, 0}, {1.5f, 2.5f, 3.5f, 1});
    const std::vector<RenderCommand> commands = record(state);
    expectMatNear(modelOf(commands, BodyGeometry), character);
    expectMatNear(modelOf(commands, HelmetGeometry), character);
}

TEST(FrameClock, SceneIndexTruncatesTowardZeroAndSaturates) {
    const std::pair<double, int32_t> cases[] = {
        {1.9, 1},
        {98.99, 98},
        {-0.5, 0},
        {-1.9, -1},
        {99.0, 99},
        {std::nan(""), 0},
        {1e20, std::numeric_limits<int32_t>::max()},
        {-1e20, std::numeric_limits<int32_t>::min()},
    };
    // Truncation goes toward zero, so -1.9 gives -1. NaN gives 0, and values beyond the int32
    // range clamp to its ends.
    for (const auto& [sample, s] : cases) {
        EXPECT_EQ(truncToInt32(sample), s) << sample;
    }
}

TEST(FrameProjection, MatchesTheRightHandedMinusOneToOneDepthWithYFlipped) {
    // A 90 degree field of view: tan 45 degrees is 1.
    const glm::mat4 p = projectionMatrix(90.0f, 2.0f);
    EXPECT_FLOAT_EQ(p[0][0], 0.5f);
    EXPECT_FLOAT_EQ(p[1][1], -1.0f);
    // Exact float values for near 0.1 and far 1000: -(1000.1 / 999.9) and -(200 / 999.9).
    EXPECT_EQ(p[2][2], -1.0001999139785767f);
    EXPECT_EQ(p[2][3], -1.0f);
    EXPECT_EQ(p[3][2], -0.20002000033855438f);
    // Every other entry must be exactly zero; with [3][3] at 0, w is taken from -z alone.
    for (auto [c, r] :
         {std::pair{0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {3, 0}, {3, 1}, {3, 3}}) {
        EXPECT_EQ(p[c][r], 0.0f) << c << "," << r;
    }
    // 60 degrees: tan 30 degrees is 1 / sqrt(3).
    const glm::mat4 narrow = projectionMatrix(60.0f, 0.75f);
    // With aspect 0.75 this is sqrt(3) / 0.75, about 2.31.
    EXPECT_FLOAT_EQ(narrow[0][0], std::sqrt(3.0f) / 0.75f);
    EXPECT_FLOAT_EQ(narrow[1][1], -std::sqrt(3.0f));
    // A point on the near plane maps to depth -1, one on the far plane to +1.
    const glm::vec4 nearPoint = p * glm::vec4(0.0f, 0.0f, -0.1f, 1.0f);
    const glm::vec4 farPoint = p * glm::vec4(0.0f, 0.0f, -1000.0f, 1.0f);
    EXPECT_NEAR(nearPoint.z / nearPoint.w, -1.0f, 1e-5f);
    EXPECT_NEAR(farPoint.z / farPoint.w, 1.0f, 1e-5f);
}

TEST(FrameObject, TranslatesThenTurnsAboutYThenTiltsAboutX) {
    // A wobble of 1 tilts by 30 degrees; obj.roty 90 turns a quarter.
    const glm::mat4 object = objectMatrix(1.0, 2.0, 3.0, 90.0, 1.0f);
    const float halfRootThree = std::sqrt(3.0f) / 2.0f;
    struct Image {
        const char* what;
        glm::vec4 point, expected;
    };
    // The wobble of 1 lifts the origin from y = 2 to 3. The axes turn a quarter about Y, then tilt
    // by 25 + 5 * 1 = 30 degrees; the y axis leans to (sin 30, cos 30, 0).
    const Image images[] = {
        {"origin", {0, 0, 0, 1}, {1, 3, 3, 1}},
        {"x axis", {1, 0, 0, 0}, {0, 0, -1, 0}},
        {"y axis", {0, 1, 0, 0}, {0.5f, halfRootThree, 0, 0}},
        {"z axis", {0, 0, 1, 0}, {halfRootThree, -0.5f, 0, 0}},
    };
    for (const Image& image : images) {
        const glm::vec4 actual = object * image.point;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(actual[i], image.expected[i], 1e-6f) << image.what << ", entry " << i;
        }
    }
    // wobbleAt is sin(2t) / 2: pi/4 gives sin(pi/2) / 2 = 0.5, and 3pi/4 gives -0.5.
    EXPECT_FLOAT_EQ(wobbleAt(0.25 * Pi), 0.5f);
    EXPECT_FLOAT_EQ(wobbleAt(0.75 * Pi), -0.5f);
}

TEST(FrameUniformBlock, HoldsCameraClockScreenAndEffects) {
    ViewState view;
    view.eye = glm::vec3(1.0f, 4.0f, 13.0f);
    view.view = glm::mat4({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -5, 1});
    const glm::mat4 projection({0.5f, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1.0002f, -1}, {0, 0, -0.20002f, 0});
    const FrameUniforms block = frameUniformsFor(view, projection, 12.3456789012, 0.3, 0.7, 800, 600, 0.8f);
    // The projection applied after the view: five units in front of the camera.
    expectMatNear(block.viewProjection,
                  glm::mat4({0.5f, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1.0002f, -1}, {0, 0, 4.801f, 5}));
    EXPECT_EQ(block.view, view.view);
    EXPECT_EQ(block.cameraPosition, glm::vec3(1.0f, 4.0f, 13.0f));
    // The time is narrowed to float, so digits beyond float precision are dropped.
    EXPECT_EQ(block.time, static_cast<float>(12.3456789012));
    EXPECT_EQ(block.screenWidth, 800.0f);
    EXPECT_EQ(block.screenHeight, 600.0f);
    EXPECT_EQ(block.invScreenWidth, 0.00125f);
    EXPECT_EQ(block.invScreenHeight, 1.0f / 600.0f);
    EXPECT_EQ(block.gamma, 0.8f);
    // The arguments 0.3 and 0.7 go to fadeValue and flashValue, in that order.
    EXPECT_EQ(block.fadeValue, 0.3f);
    EXPECT_EQ(block.flashValue, 0.7f);
}

} // namespace
