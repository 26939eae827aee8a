/*
 * Checks how the camera tracks turn into a view: the eye orbits the target at the yaw angle and
 * distance, lifted by the height, the view matrix looks at the target with +Y up, and roll turns
 * the image about the viewing axis. Most cases skip the sync device and fill a CameraSync's eight
 * values directly through syncFor, as loading would leave them; the last case goes through
 * cameraSyncInit and cameraSyncUpdate on track files to confirm the slot order and which slots
 * become radians. A degenerate case checks that a camera straight above its target keeps its
 * previous view matrix.
 */
#include "CameraSync.h"
#include "MatrixNear.h"
#include "ScratchDirectory.h"
#include "TrackFiles.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

// Values in the order of the camera slots; angles in degrees as the tracks hold them.
struct Camera {
    // Slot order: fov, yaw, distance, roll, height, then the target's x, y and z.
    double fov, rotYDegrees, dist, rollDegrees, height, tx, ty, tz;
};

// Fills the values as loading does: yaw and roll converted to radians, the other six slots passed
// through unchanged.
CameraSync syncFor(const Camera& c) {
    CameraSync sync;
    // Radians per degree, pi / 180.
    const double degrees = 0.017453292519943295;
    const double values[8] = {
        c.fov, c.rotYDegrees * degrees, c.dist, c.rollDegrees * degrees, c.height, c.tx, c.ty, c.tz};
    std::copy(std::begin(values), std::end(values), sync.values);
    return sync;
}

struct EyeCase {
    const char* what;
    Camera camera;
    glm::vec3 eye;
};

class CameraEye : public ::testing::TestWithParam<EyeCase> {};

TEST_P(CameraEye, EyeOrbitsTheTargetAndViewLooksAtIt) {
    const EyeCase& c = GetParam();
    ViewState state;
    cameraSyncEvalViewState(&state, syncFor(c.camera));
    EXPECT_NEAR(state.eye.x, c.eye.x, 1e-5f);
    EXPECT_NEAR(state.eye.y, c.eye.y, 1e-5f);
    EXPECT_NEAR(state.eye.z, c.eye.z, 1e-5f);
    const glm::vec3 target(c.camera.tx, c.camera.ty, c.camera.tz);
    expectMatNear(state.view, glm::lookAt(state.eye, target, glm::vec3(0.0f, 1.0f, 0.0f)));
    // The target lies straight ahead, down the camera's -Z axis.
    const glm::vec4 ahead = state.view * glm::vec4(target, 1.0f);
    EXPECT_NEAR(ahead.x, 0.0f, 1e-4f);
    EXPECT_NEAR(ahead.y, 0.0f, 1e-4f);
    EXPECT_LT(ahead.z, 0.0f);
}

// Eye = target + (sin(yaw) * dist, height, cos(yaw) * dist). For roty90 this gives (1 + 10, 2 + 2,
// 3 + 0) = (11, 4, 3); for negativeDist, (1, 4, 3 - 10) = (1, 4, -7), which places the eye on the
// other side of the target.
INSTANTIATE_TEST_SUITE_P(
    Orbit, CameraEye,
    ::testing::Values(EyeCase{"roty0", {60, 0, 10, 0, 2, 1, 2, 3}, {1, 4, 13}},
                      EyeCase{"roty90", {60, 90, 10, 0, 2, 1, 2, 3}, {11, 4, 3}},
                      EyeCase{"roty180", {60, 180, 4, 0, -1, 0, 0, 0}, {0, -1, -4}},
                      EyeCase{"negativeDist", {60, 0, -10, 0, 2, 1, 2, 3}, {1, 4, -7}},
                      EyeCase{"negativeDistRoty90", {60, 90, -5, 0, 0, 0, 1, 0}, {-5, 1, 0}}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(CameraSync, RollTurnsTheImageAboutTheViewingAxis) {
    ViewState plain;
    ViewState rolled;
    cameraSyncEvalViewState(&plain, syncFor({60, 30, 10, 0, 2, 1, 2, 3}));
    cameraSyncEvalViewState(&rolled, syncFor({60, 30, 10, 90, 2, 1, 2, 3}));
    EXPECT_EQ(rolled.eye, plain.eye);
    // A quarter turn, pi / 2, about the camera's Z axis.
    const glm::mat4 quarterTurn = glm::rotate(glm::mat4(1.0f), 1.5707964f, glm::vec3(0.0f, 0.0f, 1.0f));
    expectMatNear(rolled.view, quarterTurn * plain.view);
    // What was to the camera's right is now above it.
    const glm::vec4 right = glm::inverse(plain.view) * glm::vec4(1.0f, 0.0f, -5.0f, 1.0f);
    const glm::vec4 seen = rolled.view * right;
    EXPECT_NEAR(seen.x, 0.0f, 1e-4f);
    EXPECT_NEAR(seen.y, 1.0f, 1e-4f);
}

TEST(CameraSync, FovStaysInDegreesRoundedToFloat) {
    ViewState state;
    // Unlike the angles, the field of view is not converted; the only change is rounding the
    // double to float.
    cameraSyncEvalViewState(&state, syncFor({47.123456789, 0, 10, 0, 0, 0, 0, 0}));
    EXPECT_EQ(state.fov, static_cast<float>(47.123456789));
}

TEST(CameraSync, EyeAboveTargetKeepsTheLastFiniteView) {
    ViewState state;
    cameraSyncEvalViewState(&state, syncFor({60, 0, 10, 0, 2, 1, 2, 3}));
    const glm::mat4 last = state.view;
    // Both cameras have distance 0, so the eye lies at (tx, ty + height, tz), directly above the
    // target or on it. The view matrix must stay the one from the previous call, while fov and eye
    // still take the new values.
    for (const Camera& degenerate : {Camera{70, 45, 0, 10, 5, 1, 2, 3}, Camera{70, 0, 0, 0, 0, 1, 2, 3}}) {
        cameraSyncEvalViewState(&state, syncFor(degenerate));
        EXPECT_EQ(state.view, last);
        EXPECT_EQ(state.fov, 70.0f);
        EXPECT_EQ(state.eye, glm::vec3(1.0f, 2.0f + static_cast<float>(degenerate.height), 3.0f));
    }
}

TEST(CameraSync, TracksLoadInSlotOrderAndOnlyRotYAndRollBecomeRadians) {
    const TestSupport::ScratchDirectory scratch;

    const char* names[8] = {"camera.fov",    "camera.roty",    "camera.dist",    "camera.roll",
                            "camera.height", "camera.targetx", "camera.targety", "camera.targetz"};
    for (int slot = 0; slot < 8; ++slot) {
        // Each track gets one step key at row 0 holding 10 * (slot + 1), so the value read back
        // shows which slot the track landed in.
        TestSupport::writeTrackFile(names[slot], {{0, 10.0f * static_cast<float>(slot + 1), KEY_STEP}});
    }
    sync_device* device = sync_create_device("sync");
    ASSERT_NE(device, nullptr);
    CameraSync sync;
    cameraSyncInit(&sync, device);
    // At 0 the single step key in every track already applies.
    cameraSyncUpdate(&sync, 0.0);

    const double degrees = 0.017453292519943295;
    // Only yaw and roll are multiplied by pi / 180; the whole-number key values are exact in
    // float, so exact equality holds.
    const double expected[8] = {10, 20 * degrees, 30, 40 * degrees, 50, 60, 70, 80};
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(sync.values[slot], expected[slot]) << names[slot];
    }
    sync_destroy_device(device);
}

} // namespace
