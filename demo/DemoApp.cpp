/*
 * Brings the demo up, runs one frame per update and tears it down. init sets the screen globals
 * and builds the fourteen pipelines. It then imports the three scenes, starts BASS and the sync
 * device, and looks up the tracks; any failure goes through stopSetUp and leaves setUpComplete
 * false, so update does nothing. Each update takes the music position as the clock, samples the
 * tracks, waits for both frames in flight before writing the shared uniforms, and then builds the
 * draw list into pass 0 of the renderer's frame. releaseDemoData checks each handle before freeing
 * it, so it can run from shutdown and again from the destructor.
 */
#include "DemoApp.h"

#include "FrameSink.h"

#include "Globals.h"
#include "MeshTable.h"
#include "SceneImporter.h"

#include "render_api/Device.h"
#include "render_api/Frame.h"
#include "render_api/PipelineResourceSet.h"
#include "render_api/Renderer.h"

#include <bass.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace Vantor::RenderAPI;

uint32_t hStream = 0;
sync_device* syncDevice = nullptr;

void ErrorMsg(const char* text) {
    std::printf("ERROR: %s\n", text);
}

int Sync_Init(const char* base) {
    syncDevice = sync_create_device(base);
    if (syncDevice == nullptr) {
        ErrorMsg("Failed to init sync device.");
        return 1;
    }
    return 0;
}

void DemoApp::keyCallback(GLFWwindow* window, int key, int, int action, int) {
    if (action == GLFW_PRESS && key == GLFW_KEY_ESCAPE) {
        glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
}

bool DemoApp::init() {
    g_ScreenWidth = static_cast<uint32_t>(window->framebufferWidth);
    g_ScreenHeight = static_cast<uint32_t>(window->framebufferHeight);
    g_AspectRatio = static_cast<float>(g_ScreenWidth) / static_cast<float>(g_ScreenHeight);
    glfwPollEvents();
    glfwSetKeyCallback(window->handle, DemoApp::keyCallback);
    // buildFrameDraws clears this vector each frame, so only its storage carries over. Sizing it
    // here gives it room for 32 draws up front.
    deferredDraws.resize(32);

    initMaterials();
    // Scenes load in this order and stop at the first failure; any scene already loaded stays set
    // and is freed by releaseDemoData.
    if ((characterScene = loadScene("data/Models/spacegirl.glb")) == nullptr ||
        (droneScene = loadScene("data/Models/drones.glb")) == nullptr ||
        (mainScene = loadScene("data/Models/scene01h.glb")) == nullptr) {
        return stopSetUp();
    }
    // Needs the main scene loaded, since the table is built from its meshes.
    initMeshIndexTable(meshIndex, *mainScene, MeshTableSize, meshNames);

    // -1 selects the default output device, at 44100 Hz. audioReady is set only after this
    // succeeds, so BASS_Free runs only for a successful init.
    if (!BASS_Init(-1, 44100, 0, nullptr, nullptr)) {
        ErrorMsg("BASS_Init failed.");
        return stopSetUp();
    }
    audioReady = true;
    // Prescanning the file gives accurate byte-to-seconds positions, and update's clock relies on
    // them.
    hStream = BASS_StreamCreateFile(FALSE, "data/soundtrack.mp3", 0, 0, BASS_STREAM_PRESCAN);
    if (hStream == 0) {
        ErrorMsg("BASS_StreamCreateFile failed.");
        return stopSetUp();
    }
    if (Sync_Init("sync") != 0) {
        ErrorMsg("Sync init failed.");
        return stopSetUp();
    }
    std::printf("Sync initialized.\n");

    // Tracks are looked up only once the sync device exists. setUpComplete is set after this, so
    // update never samples unset track handles.
    lookUpFrameTracks(*this, syncDevice);
    std::printf("OK!\n");
    setUpComplete = true;

    // Either failure leaves the demo running silent, its clock standing at the start.
    if (!BASS_Start()) {
        ErrorMsg("BASS_Start failed.");
    } else if (!BASS_ChannelPlay(hStream, FALSE)) {
        ErrorMsg("BASS_ChannelPlay failed.");
    }
    return true;
}

bool DemoApp::stopSetUp() {
    glfwSetWindowShouldClose(window->handle, GLFW_TRUE);
    return false;
}

SceneData* DemoApp::loadScene(const char* path) {
    std::printf("Loading scene '%s'..\n", path);
    // Returns null after an error line, and init turns that into stopSetUp.
    SceneData* scene = SceneImporter::Import(path, renderer);
    if (scene != nullptr) {
        std::printf("scene OK (%d meshes, %d materials)\n", static_cast<int>(scene->meshes.size()),
                    static_cast<int>(scene->materials.size()));
    } else {
        ErrorMsg("Could not load scene.");
    }
    return scene;
}

void DemoApp::initMaterials() {
    VertexInputDesc meshInput;
    // Every pipeline uses this input: position, normal and uv from one interleaved Vertex stream
    // at binding 0.
    meshInput.addBinding({0, sizeof(Vertex), VK_VERTEX_INPUT_RATE_VERTEX});
    meshInput.addAttributes({
        {0, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, position)},
        {1, 0, VK_FORMAT_R32G32B32_SFLOAT, offsetof(Vertex, normal)},
        {2, 0, VK_FORMAT_R32G32_SFLOAT, offsetof(Vertex, uv)},
    });

    struct Plain {
        uint32_t* id;
        const char* vertexShader;
        const char* fragmentShader;
        RenderMode mode;
    };
    // Opaque meshes use back-face culling with depth test and write. The fresnel entry differs
    // only in additive blending.
    const RenderMode meshMode{CullMode::BackCounterClockwise, DepthMode::TestAndWrite, BlendMode::Opaque};
    const Plain plain[] = {
        {&sceneMaterial, "data/Shaders/vsh_scene.glsl", "data/Shaders/fsh_scene.glsl", meshMode},
        {&fresnelMaterial,
         "data/Shaders/vsh_scene.glsl",
         "data/Shaders/fsh_fresnel.glsl",
         {CullMode::BackCounterClockwise, DepthMode::TestAndWrite, BlendMode::Additive}},
        {&solidMaterial, "data/Shaders/vsh_scene.glsl", "data/Shaders/fsh_solid.glsl", meshMode},
        {&postfxMaterial,
         "data/Shaders/vsh_fullscreenquad.glsl",
         "data/Shaders/fsh_postfx.glsl",
         {CullMode::None, DepthMode::Off, BlendMode::Multiply}},
        {&postfx2Material,
         "data/Shaders/vsh_fullscreenquad.glsl",
         "data/Shaders/fsh_postfx2.glsl",
         {CullMode::None, DepthMode::Off, BlendMode::Additive}},
    };
    // One vertex input for all fourteen pipelines: the full-screen ones declare it too and simply read none.
    MaterialDesc desc;
    desc.vertexInput = meshInput;
    for (const Plain& material : plain) {
        desc.vertexShader = material.vertexShader;
        desc.fragmentShader = material.fragmentShader;
        desc.renderMode = material.mode;
        *material.id = renderer->createMaterial(desc, pipelineLayout, *frameResources, VK_NULL_HANDLE);
    }

    desc.vertexShader = "data/Shaders/vsh_fullscreenquad.glsl";
    desc.fragmentShader = "data/Shaders/fsh_hud.glsl";
    desc.renderMode = {CullMode::None, DepthMode::Off, BlendMode::Alpha};
    // Eight HUD images, suffixes 0 to 7, each become their own material. In buildFrameDraws,
    // hudFrame & 7 picks one of them.
    for (int i = 0; i < 8; ++i) {
        desc.textures = {"data/Textures/Kelvane25-hudOverlay_" + std::to_string(i) + ".png"};
        hudMaterials[i] =
            renderer->createMaterial(desc, texturedPipelineLayout, *frameResources, textureSetLayout);
    }

    // desc still holds the full-screen vertex shader from the HUD loop, so only the fragment
    // shader, the mode and the texture change.
    desc.fragmentShader = "data/Shaders/fsh_image.glsl";
    desc.renderMode = {CullMode::None, DepthMode::Off, BlendMode::Opaque};
    desc.textures = {"data/Textures/Kelvane25-finalPage.png"};
    finalPageMaterial =
        renderer->createMaterial(desc, texturedPipelineLayout, *frameResources, textureSetLayout);
}

DemoMaterials DemoApp::materialIds() const {
    DemoMaterials ids;
    ids.scene = sceneMaterial;
    ids.fresnel = fresnelMaterial;
    ids.solid = solidMaterial;
    ids.postfx = postfxMaterial;
    ids.postfx2 = postfx2Material;
    // Both hold eight ids, so the copy fills ids.hud exactly.
    std::copy(std::begin(hudMaterials), std::end(hudMaterials), ids.hud.begin());
    ids.finalPage = finalPageMaterial;
    return ids;
}

void DemoApp::waitForFramesInFlight() const {
    // Only waits: the fences stay signalled for the frames' own next draw.
    const VkFence fences[2] = {frames[0]->inFlight, frames[1]->inFlight};
    // Waits for both fences together, with no timeout.
    vkWaitForFences(device->device, 2, fences, VK_TRUE, UINT64_MAX);
}

void DemoApp::update() {
    if (!setUpComplete) {
        return;
    }
    // The stream position is the clock, so frames follow the music. If playback never started, the
    // time stays at the start.
    const double seconds =
        BASS_ChannelBytes2Seconds(hStream, BASS_ChannelGetPosition(hStream, BASS_POS_BYTE));
    const FrameValues values = sampleFrame(*this, seconds);

    Frame* frame = renderer->getFrame();
    waitForFramesInFlight();
    // Written only after the wait, because both frames read this one buffer.
    frameUniforms->set(values.uniforms);

    // Every command goes to pass 0, subpass 0 of this frame; the lambda holds the frame pointer by
    // value.
    FrameSink sink(*renderer, [frame](const RenderCommand& command) { frame->add(0, 0, command); });
    buildFrameDraws(sink, values.state, {mainScene, characterScene, droneScene}, materialIds(),
                    deferredDraws);
    renderer->drawFrame(*frame);

    // Chosen after this frame is drawn, so a new image shows from the next frame.
    chooseHudImage(*this, seconds, &std::rand);
}

void DemoApp::releaseScene(SceneData* scene) {
    if (scene == nullptr) {
        return;
    }
    // Names are released with free and records with delete, and each mesh's geometry is deleted
    // through the renderer.
    for (ImportedMesh* mesh : scene->meshes) {
        std::free(mesh->name);
        renderer->deleteGeometry(mesh->geometryId);
        delete mesh;
    }
    for (ImportedMaterial* material : scene->materials) {
        std::free(material->name);
        delete material;
    }
    delete scene;
}

DemoApp::~DemoApp() {
    // The frame loop may have ended in an error with frames still on the GPU that read these geometries.
    waitForDeviceIdle();
    releaseDemoData();
}

void DemoApp::shutdown() {
    std::printf("Shutdown...\n");
    releaseDemoData();
}

void DemoApp::releaseDemoData() {
    // Each release resets its handle or flag, so running again after shutdown frees nothing twice.
    if (syncDevice != nullptr) {
        sync_destroy_device(syncDevice);
        syncDevice = nullptr;
    }
    if (hStream != 0) {
        BASS_StreamFree(hStream);
        hStream = 0;
    }
    if (audioReady) {
        BASS_Free();
        audioReady = false;
    }
    releaseScene(mainScene);
    releaseScene(characterScene);
    releaseScene(droneScene);
    // Nulling the pointers keeps a second releaseDemoData call from freeing the scenes again.
    mainScene = characterScene = droneScene = nullptr;
    setUpComplete = false;
}
