/*
 * Connects FrameInputs to the sync device and samples it once per frame. lookUpFrameTracks must
 * run before sampleFrame. sampleFrame turns the music time into a row, samples every track,
 * updates the camera, and builds the frame state and the uniform block. chooseHudImage runs after
 * drawing and changes only hudFrame and lastHudTick.
 */
#include "FrameInputs.h"

#include "Globals.h"

void lookUpFrameTracks(FrameInputs& inputs, sync_device* device) {
    inputs.sceneIndexTrack = sync_get_track(device, "scene.index");
    inputs.fadeTrack = sync_get_track(device, "fade");
    inputs.flashTrack = sync_get_track(device, "flash");
    cameraSyncInit(&inputs.cameraSync, device);
    inputs.objXTrack = sync_get_track(device, "obj.x");
    inputs.objYTrack = sync_get_track(device, "obj.y");
    inputs.objZTrack = sync_get_track(device, "obj.z");
    inputs.objRotYTrack = sync_get_track(device, "obj.roty");
}

FrameValues sampleFrame(FrameInputs& inputs, double seconds) {
    // At about 13.33 rows per second, 3 s of music is row 40. Fractional rows are passed on
    // unchanged.
    const double row = seconds * RowsPerSecond;
    cameraSyncUpdate(&inputs.cameraSync, row);
    const double sceneIndex = sync_get_val(inputs.sceneIndexTrack, row);
    // Must follow cameraSyncUpdate, which fills the values this reads.
    cameraSyncEvalViewState(&inputs.viewState, inputs.cameraSync);
    const double fade = sync_get_val(inputs.fadeTrack, row);
    const double flash = sync_get_val(inputs.flashTrack, row);
    const double objZ = sync_get_val(inputs.objZTrack, row);
    const double objY = sync_get_val(inputs.objYTrack, row);
    const double objX = sync_get_val(inputs.objXTrack, row);
    const double objRotY = sync_get_val(inputs.objRotYTrack, row);

    FrameValues values;
    FrameState& state = values.state;
    state.seconds = seconds;
    // A NaN track value gives scene 0, and values beyond the int32 range saturate.
    state.sceneIndex = truncToInt32(sceneIndex);
    state.object = objectMatrix(objX, objY, objZ, objRotY, wobbleAt(seconds));
    // This is the image picked by the previous frame's chooseHudImage call.
    state.hudFrame = inputs.hudFrame;
    state.width = g_ScreenWidth;
    state.height = g_ScreenHeight;
    const glm::mat4 projection = projectionMatrix(inputs.viewState.fov, g_AspectRatio);
    values.uniforms = frameUniformsFor(inputs.viewState, projection, seconds, fade, flash, g_ScreenWidth,
                                       g_ScreenHeight, g_GammaAdjust);
    return values;
}

void chooseHudImage(FrameInputs& inputs, double seconds, int (*random)()) {
    // Tenths of a second, truncated: 2.37 s is tick 23.
    const int32_t tick = truncToInt32(seconds * 10.0);
    // Tick 24 (2.4 s) qualifies the first time it is seen. That gives at most one pick per tick,
    // roughly every 0.3 s. Since lastHudTick starts at 0, tick 0 never picks.
    if (tick != inputs.lastHudTick && static_cast<uint32_t>(tick) % 3u == 0) {
        inputs.lastHudTick = tick;
        // The low three bits of random() select one of the eight images.
        inputs.hudFrame = random() & 7;
    }
}
