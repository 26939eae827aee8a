#include "DemoApp.h"
#include "Globals.h"
#include "MatrixNear.h"
#include "ScratchDirectory.h"
#include "TrackFiles.h"

#include "bass.h"

#include "render_api/Renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

// Every music position the demo reads, seen on its way from the audio library: the demo's call resolves to
// this definition, which passes it on to the library's own.
namespace {
struct PositionRead {
    DWORD handle, mode;
    QWORD position;
};
std::vector<PositionRead> positionsRead;
} // namespace

extern "C" QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    static const auto library =
        reinterpret_cast<QWORD (*)(DWORD, DWORD)>(dlsym(RTLD_NEXT, "BASS_ChannelGetPosition"));
    const QWORD position = library(handle, mode);
    positionsRead.push_back({handle, mode, position});
    return position;
}

namespace {

class TestDemo : public DemoApp {
public:
    using DemoApp::DemoApp;
    Vantor::RenderAPI::Renderer& engine() { return *renderer; }
    bool closeRequested() const { return glfwWindowShouldClose(window->handle) == GLFW_TRUE; }
    GLFWwindow* handle() const { return window->handle; }
    glm::ivec2 framebufferSize() const { return {window->framebufferWidth, window->framebufferHeight}; }
    // What the shaders read this frame.
    FrameUniforms writtenUniforms() const {
        return *static_cast<const FrameUniforms*>(frameUniforms->mapped);
    }
    // Ends the frame loop as Escape does; run then waits for the frames in flight.
    void finish() {
        glfwSetWindowShouldClose(window->handle, GLFW_TRUE);
        run();
    }
};

// A working directory holding the parts of the demo's data that each case asks for.
class DemoSetUp : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(dir / "data");
        link("data/Shaders");
        link("data/Textures");
    }
    void link(const std::string& part) { fs::create_symlink(fs::path(VANTOR_SOURCE_DIR) / part, dir / part); }

    // Runs the set-up of a new demo, keeping what it printed.
    bool init(TestDemo& demo) {
        ::testing::internal::CaptureStdout();
        const bool ready = demo.init();
        std::fflush(stdout);
        output = ::testing::internal::GetCapturedStdout();
        return ready;
    }
    std::string shutdown(TestDemo& demo) {
        ::testing::internal::CaptureStdout();
        demo.shutdown();
        std::fflush(stdout);
        return ::testing::internal::GetCapturedStdout();
    }

    const TestSupport::ScratchDirectory scratch;
    const fs::path dir = scratch.path();
    std::string output;
};

TEST_F(DemoSetUp, MissingCharacterSceneStopsBeforeAnythingElseIsLoaded) {
    TestDemo demo(320, 240, "Demo");
    EXPECT_FALSE(init(demo));
    EXPECT_EQ(output, "Loading scene 'data/Models/spacegirl.glb'..\nERROR: Could not load scene.\n");
    EXPECT_TRUE(demo.closeRequested()) << "the frame loop must not draw without the scenes";

    // The materials were all made before the scenes, in their fixed order.
    EXPECT_EQ(demo.sceneMaterial, 0u);
    EXPECT_EQ(demo.postfx2Material, 4u);
    for (uint32_t i = 0; i < 8; ++i) {
        EXPECT_EQ(demo.hudMaterials[i], 5u + i);
    }
    EXPECT_EQ(demo.finalPageMaterial, 13u);
    ASSERT_EQ(demo.deferredDraws.size(), 32u);
    for (const auto& draw : demo.deferredDraws) {
        EXPECT_EQ(draw.model, glm::mat4(1.0f));
    }

    demo.update();
    EXPECT_EQ(shutdown(demo), "Shutdown...\n");
    EXPECT_EQ(syncDevice, nullptr);
}

TEST_F(DemoSetUp, MissingSoundtrackStopsAfterTheScenesAndShutdownReleasesTheirGeometries) {
    link("data/Models");
    TestDemo demo(320, 240, "Demo");
    EXPECT_FALSE(init(demo));
    const size_t mainScene = output.find("Loading scene 'data/Models/scene01h.glb'..\n");
    ASSERT_NE(mainScene, std::string::npos) << output;
    EXPECT_LT(output.find("Loading scene 'data/Models/drones.glb'..\n"), mainScene);
    const std::string tail = "ERROR: BASS_StreamCreateFile failed.\n";
    ASSERT_GE(output.size(), tail.size());
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail);
    EXPECT_NE(output.rfind("scene OK ("), std::string::npos);
    EXPECT_EQ(output.find("Sync initialized."), std::string::npos);
    EXPECT_TRUE(demo.closeRequested());
    EXPECT_FALSE(demo.engine().geometries.empty());

    EXPECT_EQ(shutdown(demo), "Shutdown...\n");
    EXPECT_TRUE(demo.engine().geometries.empty());
    EXPECT_EQ(demo.engine().materials.size(), 14u);
}

TEST_F(DemoSetUp, CompleteSetUpDrawsFramesAndShutsDown) {
    link("data/Models");
    link("data/soundtrack.mp3");
    // A camera that stands still whatever the music time: 10 units along +X from the target (1, 2, 3)
    // with a 90 degree field of view.
    const std::pair<const char*, float> tracks[] = {
        {"scene.index", 1.0f},    {"fade", 0.25f},          {"flash", 0.5f},          {"camera.fov", 90.0f},
        {"camera.roty", 90.0f},   {"camera.dist", 10.0f},   {"camera.roll", 0.0f},    {"camera.height", 0.0f},
        {"camera.targetx", 1.0f}, {"camera.targety", 2.0f}, {"camera.targetz", 3.0f}, {"obj.x", 0.0f},
        {"obj.y", 0.0f},          {"obj.z", 0.0f},          {"obj.roty", 0.0f},
    };
    for (const auto& [name, value] : tracks) {
        TestSupport::writeTrackFile(name, {{0, value, KEY_STEP}});
    }
    // As the command line would have chosen it; the screen size comes from the window instead.
    g_GammaAdjust = 1.35f;
    TestDemo demo(320, 240, "Demo");
    ASSERT_TRUE(init(demo)) << output;
    const std::string tail = "Sync initialized.\nOK!\n";
    ASSERT_GE(output.size(), tail.size());
    EXPECT_EQ(output.substr(output.size() - tail.size()), tail) << output;
    EXPECT_FALSE(demo.closeRequested());
    ASSERT_NE(syncDevice, nullptr);
    EXPECT_EQ(syncDevice->num_tracks, 15u);
    ASSERT_EQ(demo.framebufferSize(), glm::ivec2(320, 240));
    EXPECT_EQ(g_ScreenWidth, 320u);
    EXPECT_EQ(g_ScreenHeight, 240u);
    EXPECT_EQ(g_AspectRatio, 320.0f / 240.0f);
    const std::pair<const sync_track*, const char*> handles[] = {
        {demo.sceneIndexTrack, "scene.index"},
        {demo.fadeTrack, "fade"},
        {demo.flashTrack, "flash"},
        {demo.cameraSync.tracks[0], "camera.fov"},
        {demo.cameraSync.tracks[7], "camera.targetz"},
        {demo.objXTrack, "obj.x"},
        {demo.objYTrack, "obj.y"},
        {demo.objZTrack, "obj.z"},
        {demo.objRotYTrack, "obj.roty"},
    };
    for (const auto& [track, name] : handles) {
        ASSERT_NE(track, nullptr) << name;
        EXPECT_STREQ(track->name, name);
    }

    // Enough frames for both frames in flight to be reused with the shared uniform block.
    positionsRead.clear();
    for (int frame = 0; frame < 4; ++frame) {
        demo.update();
    }
    ASSERT_EQ(positionsRead.size(), 4u) << "one music position read per frame";
    for (const PositionRead& read : positionsRead) {
        EXPECT_EQ(read.handle, hStream);
        EXPECT_EQ(read.mode, BASS_POS_BYTE);
    }
    EXPECT_GT(positionsRead[3].position, positionsRead[2].position) << "the music plays";
    const FrameUniforms block = demo.writtenUniforms();
    // The last frame's own time: the soundtrack has 44100 frames of two 16-bit samples a second.
    EXPECT_EQ(block.time,
              static_cast<float>(static_cast<double>(positionsRead[3].position) / (44100 * 2 * 2)));
    EXPECT_EQ(block.screenWidth, 320.0f);
    EXPECT_EQ(block.screenHeight, 240.0f);
    EXPECT_EQ(block.invScreenWidth, 1.0f / 320.0f);
    EXPECT_EQ(block.invScreenHeight, 1.0f / 240.0f);
    EXPECT_EQ(block.gamma, 1.35f);
    EXPECT_EQ(block.fadeValue, 0.25f);
    EXPECT_EQ(block.flashValue, 0.5f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(block.cameraPosition[i], glm::vec3(11, 2, 3)[i], 1e-5f) << "eye " << i;
    }
    // The camera looks down -X at the target: world (x, y, z) is (3 - z, y - 2, x - 11) in its space.
    const glm::mat4 view({0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {3, -2, -11, 1});
    expectMatNear(block.view, view);
    // Then a 90 degree field of view on a 4:3 screen with Y pointing down: x scaled by 0.75, y by -1, depth
    // by -1.0002 and -0.20002, w the distance in front.
    expectMatNear(block.viewProjection, glm::mat4({0, 0, -1.0002f, -1}, {0, -1, 0, 0}, {-0.75f, 0, 0, 0},
                                                  {2.25f, 2, 10.80218f, 11}));
    demo.finish();
    EXPECT_EQ(shutdown(demo), "Shutdown...\n");
    EXPECT_EQ(syncDevice, nullptr);
    EXPECT_EQ(hStream, 0u);
    EXPECT_TRUE(demo.engine().geometries.empty());
}

TEST_F(DemoSetUp, OnlyPressingEscapeClosesTheWindow) {
    TestDemo demo(320, 240, "Demo");
    const std::pair<int, int> ignored[] = {
        {GLFW_KEY_ESCAPE, GLFW_RELEASE}, {GLFW_KEY_ESCAPE, GLFW_REPEAT}, {GLFW_KEY_A, GLFW_PRESS},
        {GLFW_KEY_ENTER, GLFW_PRESS},    {GLFW_KEY_Q, GLFW_REPEAT},
    };
    for (const auto& [key, action] : ignored) {
        DemoApp::keyCallback(demo.handle(), key, 0, action, 0);
        EXPECT_FALSE(demo.closeRequested()) << "key " << key << ", action " << action;
    }
    DemoApp::keyCallback(demo.handle(), GLFW_KEY_ESCAPE, 0, GLFW_PRESS, GLFW_MOD_SHIFT);
    EXPECT_TRUE(demo.closeRequested());
}

} // namespace
