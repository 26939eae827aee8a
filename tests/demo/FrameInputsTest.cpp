/*
 * Checks the path from track files to a drawn frame. SetUp writes one track file per named value,
 * creates a sync device and looks the tracks up into FrameInputs. sampleFrame then turns a music
 * time into a uniform block and a FrameState, and recordFrame turns that state into render
 * commands. Expected values are recomputed here from the same ramps the files hold, so each check
 * traces back to a single track. The screen globals are overwritten for every fixture test and
 * restored in TearDown, while chooseHudImage is tested on its own with injected random sources.
 */
#include "FrameInputs.h"
#include "FakeScenes.h"
#include "Globals.h"
#include "MatrixNear.h"
#include "ScratchDirectory.h"
#include "TrackFiles.h"

#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace Vantor::RenderAPI;

// Every track but "scene.index" ramps linearly from `first` at row 0 to `last` at row 400; all values
// differ, none is 0 or 1, so a track sampled for another or two arguments swapped change the frame.
struct Ramp {
    const char* name;
    float first, last;
};
// Row of each ramp's second key; a ramp's value at row r is first + (last - first) * r / 400.
constexpr int RampRows = 400;
const Ramp ramps[] = {
    {"fade", 0.35f, 0.75f},           {"flash", 0.62f, 0.22f},        {"camera.fov", 48.0f, 64.0f},
    {"camera.roty", 25.0f, 65.0f},    {"camera.dist", 7.5f, 9.5f},    {"camera.roll", 8.0f, 20.0f},
    {"camera.height", 2.25f, 3.25f},  {"camera.targetx", 1.5f, 2.5f}, {"camera.targety", -0.75f, -1.75f},
    {"camera.targetz", 3.25f, 4.25f}, {"obj.x", 4.5f, 5.5f},          {"obj.y", -1.25f, -2.25f},
    {"obj.z", 6.75f, 7.75f},          {"obj.roty", 70.0f, 110.0f},
};

// "scene.index" steps from 1.75 (the drones) to 12.4 (the wide scene) at row 100.
constexpr int SceneStepRow = 100;
// Row 44 lies before SceneStepRow, so scene.index still reads 1.75, which truncates to scene 1.
constexpr double DronesTime = 3.3;    // row 44
// Row 128 is past the step at row 100, so scene.index reads 12.4, which is scene 12.
constexpr double WideSceneTime = 9.6; // row 128

// Rows advance 40/3 per second. The quotient is taken in float and then widened, so expected rows
// carry float rounding; 9.6 s gives about 128.0.
double rowAt(double seconds) {
    return seconds * static_cast<double>(40.0f / 3.0f);
}

// Interpolates linearly in double between the ramp's two keys; fade at 9.6 s is 0.35 + 0.4 * 128 /
// 400 = 0.478. An unknown name records a non-fatal failure and returns 0, so the caller's checks
// still run.
double sampleOf(const char* name, double seconds) {
    for (const Ramp& ramp : ramps) {
        if (std::strcmp(ramp.name, name) == 0) {
            const double first = ramp.first;
            return first + (static_cast<double>(ramp.last) - first) * rowAt(seconds) / RampRows;
        }
    }
    ADD_FAILURE() << "no track " << name;
    return 0.0;
}

// The character's placement read back from its matrix: at the obj tracks' position lifted by the wobble,
// turned by obj.roty about Y and tilted forward by 25 degrees and five times the wobble, scaled by `scale`.
void expectPlacedByObjTracks(const glm::mat4& model, double seconds, float scale) {
    // At 3.3 s, sin(6.6) / 2 is about 0.156, giving an expected tilt of about 25.8 degrees.
    const double wobble = std::sin(2.0 * seconds) / 2.0;
    const double degrees = M_PI / 180.0;
    // Dividing the first and third columns by the scale removes it, so the axis checks below hold
    // for any scale.
    const glm::vec3 side = glm::vec3(model[0]) / scale;
    const glm::vec3 forward = glm::vec3(model[2]) / scale;
    EXPECT_NEAR(model[3][0], sampleOf("obj.x", seconds), 1e-5);
    EXPECT_NEAR(model[3][1], sampleOf("obj.y", seconds) + wobble, 1e-5);
    EXPECT_NEAR(model[3][2], sampleOf("obj.z", seconds), 1e-5);
    EXPECT_NEAR(glm::length(side), 1.0f, 1e-5f);
    EXPECT_NEAR(glm::length(glm::vec3(model[1])) / scale, 1.0f, 1e-5f);
    // A zero y on the side axis means no roll about the forward axis, so the turn about Y reads as
    // atan2(-side.z, side.x).
    EXPECT_NEAR(side.y, 0.0f, 1e-6f);
    EXPECT_NEAR(std::atan2(-side.z, side.x), sampleOf("obj.roty", seconds) * degrees, 1e-5);
    // The forward axis dips below the horizontal by the tilt, so -forward.y is the sine of the
    // tilt angle.
    EXPECT_NEAR(std::asin(-forward.y), (25.0 + 5.0 * wobble) * degrees, 1e-5);
}

// A track directory, the demo's tracks looked up from it, and a screen of 1366 x 700 with gamma 1.35.
class SyncedFrame : public ::testing::Test {
protected:
    // scratch is a member, so it is constructed before SetUp runs and destroyed only after
    // TearDown. The files are written before the device is created and the tracks are looked up.
    void SetUp() override {
        // Two step keys: scene.index reads 1.75 through row 99 and 12.4 from row 100 on.
        TestSupport::writeTrackFile("scene.index", {{0, 1.75f, KEY_STEP}, {SceneStepRow, 12.4f, KEY_STEP}});
        for (const Ramp& ramp : ramps) {
            // A linear key at row 0 and a step key at row 400: values ramp between them and then
            // hold the last value.
            TestSupport::writeTrackFile(ramp.name,
                                        {{0, ramp.first, KEY_LINEAR}, {RampRows, ramp.last, KEY_STEP}});
        }
        device = sync_create_device("sync");
        // A fatal failure here skips the test body, but TearDown still runs; its null check covers
        // that case.
        ASSERT_NE(device, nullptr);
        lookUpFrameTracks(inputs, device);
        // hudFrame 5 lets the FrameState test see the value carried into the state unchanged.
        inputs.hudFrame = 5;
        inputs.lastHudTick = 7;

        // Saves the screen globals before overwriting them, so TearDown can hand the original
        // values back to later tests.
        saved = {g_ScreenWidth, g_ScreenHeight, g_GammaAdjust, g_AspectRatio};
        g_ScreenWidth = 1366;
        g_ScreenHeight = 700;
        g_AspectRatio = 1366.0f / 700.0f;
        g_GammaAdjust = 1.35f;
    }
    void TearDown() override {
        g_ScreenWidth = saved.width;
        g_ScreenHeight = saved.height;
        g_GammaAdjust = saved.gamma;
        g_AspectRatio = saved.aspect;
        if (device != nullptr) {
            sync_destroy_device(device);
        }
    }

    struct Settings {
        uint32_t width, height;
        float gamma, aspect;
    } saved{};
    const TestSupport::ScratchDirectory scratch;
    sync_device* device = nullptr;
    FrameInputs inputs;
};

TEST_F(SyncedFrame, TracksAreLookedUpByNameInTheirFixedOrder) {
    const char* const order[] = {
        "scene.index",    "fade",        "flash",         "camera.fov",     "camera.roty",
        "camera.dist",    "camera.roll", "camera.height", "camera.targetx", "camera.targety",
        "camera.targetz", "obj.x",       "obj.y",         "obj.z",          "obj.roty",
    };
    // The device lists tracks in lookup order, so this pins the order in which lookUpFrameTracks
    // requests them.
    ASSERT_EQ(device->num_tracks, std::size(order));
    for (size_t i = 0; i < std::size(order); ++i) {
        EXPECT_STREQ(device->tracks[i]->name, order[i]);
    }
    // Each track held directly in FrameInputs must be non-null and carry its own name, which
    // catches two fields swapped.
    const std::pair<const sync_track*, const char*> held[] = {
        {inputs.sceneIndexTrack, "scene.index"},
        {inputs.fadeTrack, "fade"},
        {inputs.flashTrack, "flash"},
        {inputs.objXTrack, "obj.x"},
        {inputs.objYTrack, "obj.y"},
        {inputs.objZTrack, "obj.z"},
        {inputs.objRotYTrack, "obj.roty"},
    };
    for (const auto& [track, name] : held) {
        ASSERT_NE(track, nullptr) << name;
        EXPECT_STREQ(track->name, name);
    }
    // The eight camera tracks, camera.fov through camera.targetz, sit at device positions 3 to 10
    // and fill cameraSync's slots in the same order.
    for (int slot = 0; slot < 8; ++slot) {
        EXPECT_EQ(inputs.cameraSync.tracks[slot], device->tracks[3 + slot]);
    }
}

TEST_F(SyncedFrame, UniformBlockTakesEachTrackAndSetting) {
    const double seconds = WideSceneTime;
    // At 9.6 s (row 128), every ramp sits 32 percent of the way from first to last.
    const FrameUniforms block = sampleFrame(inputs, seconds).uniforms;

    const double degrees = 0.017453292519943295;
    const double rotY = sampleOf("camera.roty", seconds) * degrees;
    const double dist = sampleOf("camera.dist", seconds);
    const glm::vec3 target(static_cast<float>(sampleOf("camera.targetx", seconds)),
                           static_cast<float>(sampleOf("camera.targety", seconds)),
                           static_cast<float>(sampleOf("camera.targetz", seconds)));
    // Expected eye: the target offset by dist in the XZ direction given by camera.roty, and raised
    // by camera.height.
    const glm::vec3 eye(
        static_cast<float>(sampleOf("camera.targetx", seconds) + std::sin(rotY) * dist),
        static_cast<float>(sampleOf("camera.targety", seconds) + sampleOf("camera.height", seconds)),
        static_cast<float>(sampleOf("camera.targetz", seconds) + std::cos(rotY) * dist));
    const float roll = static_cast<float>(sampleOf("camera.roll", seconds) * degrees);
    // The roll is applied after lookAt, turning the finished view about its own Z axis.
    const glm::mat4 view = glm::rotate(glm::mat4(1.0f), roll, glm::vec3(0.0f, 0.0f, 1.0f)) *
                           glm::lookAt(eye, target, glm::vec3(0.0f, 1.0f, 0.0f));

    const float fov = static_cast<float>(sampleOf("camera.fov", seconds));
    // The degree factor is a float constant here, and the projection entries below are computed in
    // float.
    const float t = std::tan(0.01745329238474369f * fov * 0.5f);
    glm::mat4 projection(0.0f);
    projection[0][0] = 1.0f / (1366.0f / 700.0f * t);
    projection[1][1] = -1.0f / t;
    // Near 0.1 and far 1000 give -(1000.1 / 999.9) here and -(200 / 999.9) in [3][2]. [1][1] is
    // negated to flip Y.
    projection[2][2] = -1.0001999139785767f;
    projection[2][3] = -1.0f;
    projection[3][2] = -0.20002000033855438f;

    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(block.cameraPosition[i], eye[i], 1e-5f) << "eye " << i;
    }
    expectMatNear(block.view, view);
    // The product is checked more loosely than the view alone, since each entry sums four float
    // products.
    expectMatNear(block.viewProjection, projection * view, 1e-4f);
    // The music time is narrowed to float, and the screen fields below must equal the set globals
    // exactly.
    EXPECT_EQ(block.time, static_cast<float>(seconds));
    EXPECT_EQ(block.screenWidth, 1366.0f);
    EXPECT_EQ(block.screenHeight, 700.0f);
    EXPECT_EQ(block.invScreenWidth, 1.0f / 1366.0f);
    EXPECT_EQ(block.invScreenHeight, 1.0f / 700.0f);
    EXPECT_EQ(block.gamma, 1.35f);
    EXPECT_FLOAT_EQ(block.fadeValue, static_cast<float>(sampleOf("fade", seconds)));
    EXPECT_FLOAT_EQ(block.flashValue, static_cast<float>(sampleOf("flash", seconds)));

    // The camera stays with the demo for the next frame.
    EXPECT_EQ(inputs.viewState.view, block.view);
    EXPECT_EQ(inputs.viewState.eye, block.cameraPosition);
    EXPECT_FLOAT_EQ(inputs.viewState.fov, fov);
}

TEST_F(SyncedFrame, FrameStateTakesSceneObjectHudAndScreen) {
    struct Case {
        double seconds;
        int32_t sceneIndex;
    };
    // At 3.3 s scene.index reads 1.75 and at 9.6 s it reads 12.4, which truncate to 1 and 12.
    for (const Case& c : {Case{DronesTime, 1}, Case{WideSceneTime, 12}}) {
        const FrameState state = sampleFrame(inputs, c.seconds).state;
        EXPECT_EQ(state.seconds, c.seconds);
        EXPECT_EQ(state.sceneIndex, c.sceneIndex) << c.seconds << " s";
        // Scale 1: the state's object matrix is unscaled. The 1.6 appears only on the character's
        // draws.
        expectPlacedByObjTracks(state.object, c.seconds, 1.0f);
        // hudFrame must still be the 5 set in SetUp, so sampleFrame is expected to carry it into
        // the state as it is.
        EXPECT_EQ(state.hudFrame, 5);
        EXPECT_EQ(state.width, 1366u);
        EXPECT_EQ(state.height, 700u);
    }
}

// Distinct material ids, so each draw's material shows which one recordFrame chose.
enum : uint32_t { SceneMaterial = 20, FresnelMaterial = 21, SolidMaterial = 22 };

class SyncedFrameDraws : public SyncedFrame {
protected:
    void SetUp() override {
        SyncedFrame::SetUp();
        materials.scene = SceneMaterial;
        materials.fresnel = FresnelMaterial;
        materials.solid = SolidMaterial;
    }

    // The frame's commands as DemoApp hands them to the renderer, for the music time.
    std::vector<RenderCommand> frameAt(double seconds) {
        // deferred is a fixture member and lives across calls; recordFrame refills it for each
        // frame.
        return recordFrame(sampleFrame(inputs, seconds).state, scenes, materials, deferred);
    }

    FakeDemoScenes scenes;
    DemoMaterials materials;
    std::vector<DrawCommand> deferred;
};

TEST_F(SyncedFrameDraws, ScreenSizeReachesViewportAndScissor) {
    const std::vector<RenderCommand> commands = frameAt(WideSceneTime);
    // The viewport must come first and the scissor second, both covering the whole 1366 x 700
    // screen from the origin.
    ASSERT_GE(commands.size(), 2u);
    ASSERT_EQ(commands[0].type, RenderCommandType::Viewport);
    EXPECT_EQ(commands[0].viewport.x, 0.0f);
    EXPECT_EQ(commands[0].viewport.y, 0.0f);
    EXPECT_EQ(commands[0].viewport.width, 1366.0f);
    EXPECT_EQ(commands[0].viewport.height, 700.0f);
    EXPECT_EQ(commands[0].viewport.minDepth, 0.0f);
    EXPECT_EQ(commands[0].viewport.maxDepth, 1.0f);
    ASSERT_EQ(commands[1].type, RenderCommandType::Scissor);
    EXPECT_EQ(commands[1].scissor.offset.x, 0);
    EXPECT_EQ(commands[1].scissor.offset.y, 0);
    EXPECT_EQ(commands[1].scissor.extent.width, 1366u);
    EXPECT_EQ(commands[1].scissor.extent.height, 700u);
}

TEST_F(SyncedFrameDraws, SceneTrackChoosesWhatIsDrawnAndObjTracksPlaceTheCharacter) {
    struct Case {
        double seconds;
        bool drones;
        bool wide;
    };
    // Scene 1 shows the drones; the wide scene 12 defers "Vartelo" (main mesh 3) with the solid material.
    for (const Case& c : {Case{DronesTime, true, false}, Case{WideSceneTime, false, true}}) {
        SCOPED_TRACE(std::to_string(c.seconds) + " s");
        const std::vector<RenderCommand> commands = frameAt(c.seconds);
        // drawnOf reduces the commands to comparable entries, and has looks one up by exact match.
        const std::vector<Drawn> drawn = drawnOf(commands);
        const auto has = [&drawn](const Drawn& draw) {
            return std::find(drawn.begin(), drawn.end(), draw) != drawn.end();
        };
        EXPECT_EQ(has({'M', DroneGeometry, FresnelMaterial}), c.drones);
        EXPECT_EQ(has({'M', MainGeometry + 3, SolidMaterial}), c.wide);
        for (uint32_t geometry : {BodyGeometry, HelmetGeometry}) {
            EXPECT_TRUE(has({'M', geometry, SceneMaterial}));
            // Body and helmet are drawn in both scenes, each placed by the obj tracks and scaled
            // by 1.6.
            expectPlacedByObjTracks(modelOf(commands, geometry), c.seconds, 1.6f);
        }
    }
}

// Counts calls to the random source. It is never reset, so the expectations use differences and
// the current count.
int randomCalls = 0;
int countingRandom() {
    return ++randomCalls;
}

TEST(HudImage, ChangesOnceOnTheFirstFrameOfEveryThirdTick) {
    struct Step {
        double seconds;
        int32_t lastTick;
        bool changed;
    };
    // Tick 3 at 0.3 s differs from 0; then frames jump from tick 2 to 4, and nothing changes before tick 6.
    const Step steps[] = {
        {0.0, 0, false}, {0.05, 0, false}, {0.3, 3, true}, {0.35, 3, false}, {0.2, 3, false},
        {0.4, 3, false}, {0.55, 3, false}, {0.6, 6, true}, {0.69, 6, false}, {0.0, 0, true},
    };
    FrameInputs inputs;
    // One FrameInputs across all steps, so lastHudTick carries over between them. A new image
    // comes only when the tenth-of-a-second tick differs from lastHudTick and is a multiple of 3.
    // At 0.4 s, tick 4 keeps lastHudTick at 3, and the final 0.0 s (tick 0) differs from 6 and
    // changes.
    for (const Step& step : steps) {
        const int32_t before = inputs.hudFrame;
        const int callsBefore = randomCalls;
        chooseHudImage(inputs, step.seconds, countingRandom);
        EXPECT_EQ(inputs.lastHudTick, step.lastTick) << step.seconds << " s";
        EXPECT_EQ(randomCalls - callsBefore, step.changed ? 1 : 0) << step.seconds << " s";
        // The new image is the source's value masked to its low three bits. With the counter as
        // the source, the first change gets 1 and the second gets 2.
        EXPECT_EQ(inputs.hudFrame, step.changed ? (randomCalls & 7) : before) << step.seconds << " s";
    }
}

int fixedRandom = 0;
int returnFixedRandom() {
    return fixedRandom;
}

TEST(HudImage, EveryValueOfTheRandomSourceChoosesTheOverlayOfItsLowThreeBits) {
    struct Case {
        int random;
        int32_t overlay;
    };
    // The source gives 0 to RAND_MAX; the overlay is the value's last three binary digits. RAND_MAX here is
    // 2^31 - 1, all 31 bits set, so RAND_MAX - k ends in 7 - k.
    static_assert(RAND_MAX == 2147483647);
    const Case cases[] = {
        {0, 0},
        {1, 1},
        {2, 2},
        {3, 3},
        {4, 4},
        {5, 5},
        {6, 6},
        {7, 7},
        {8, 0},
        {13, 5},
        {1000000003, 3}, // 8 x 125000000 + 3
        {1073741824, 0}, // 2^30
        {1431655765, 5}, // binary 1010...101
        {715827882, 2},  // binary 0101...010
        {RAND_MAX - 7, 0},
        {RAND_MAX - 6, 1},
        {RAND_MAX - 5, 2},
        {RAND_MAX - 4, 3},
        {RAND_MAX - 3, 4},
        {RAND_MAX - 2, 5},
        {RAND_MAX - 1, 6},
        {RAND_MAX, 7},
    };
    for (const Case& c : cases) {
        FrameInputs inputs;
        inputs.hudFrame = 9; // no overlay, so that leaving it unchanged shows
        fixedRandom = c.random;
        // At 0.3 s the tick is 3, which differs from the default lastHudTick of 0, so every case
        // makes exactly one choice.
        chooseHudImage(inputs, 0.3, returnFixedRandom);
        EXPECT_EQ(inputs.hudFrame, c.overlay) << "random value " << c.random;
    }
}

} // namespace
