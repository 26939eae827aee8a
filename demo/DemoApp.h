#pragma once

#include "FrameInputs.h"
#include "FramePlan.h"
#include "GLFWApplication.h"
#include "SceneData.h"

#include "render_api/RenderCommand.h"
#include "sync/device.h"

#include <cstdint>
#include <vector>

// The soundtrack's stream (0 while there is none) and the demo's sync device (null while there is none).
extern uint32_t hStream;
extern sync_device* syncDevice;

// Creates syncDevice; 0 on success, 1 (after an error line) on failure.
int Sync_Init(const char* base);
void ErrorMsg(const char* text);

// The tracks, the camera and the HUD choice come from FrameInputs, so a frame's values can be worked
// out without the window and the GPU that DemoApp brings up.
class DemoApp : public GLFWApplication, public FrameInputs {
public:
    using GLFWApplication::GLFWApplication;
    // Releases, without a word, what shutdown has not: after an error shutdown never runs.
    ~DemoApp() override;

    // False when set-up stopped before the scenes, the music and the tracks were all there: the error
    // line has been written and the window asked to close, so the frame loop draws nothing.
    bool init();
    void update() override;
    // Says so and releases what set-up made, whether or not it got to the end.
    void shutdown();
    SceneData* loadScene(const char* path);
    void initMaterials();

    // Escape closes the window; every other key event is ignored.
    static void keyCallback(GLFWwindow* window, int key, int scancode, int action, int mods);

    uint32_t sceneMaterial = 0;
    uint32_t fresnelMaterial = 0;
    uint32_t solidMaterial = 0;
    uint32_t postfxMaterial = 0;
    uint32_t postfx2Material = 0;
    uint32_t hudMaterials[8] = {};
    uint32_t finalPageMaterial = 0;
    SceneData* mainScene = nullptr;
    SceneData* characterScene = nullptr;
    SceneData* droneScene = nullptr;
    std::vector<Vantor::RenderAPI::DrawCommand> deferredDraws;

private:
    bool stopSetUp();
    void releaseDemoData();
    void releaseScene(SceneData* scene);
    DemoMaterials materialIds() const;
    // Both frames in flight read the one uniform buffer, so it may only be written once neither is running.
    void waitForFramesInFlight() const;

    bool audioReady = false;
    bool setUpComplete = false;
};
