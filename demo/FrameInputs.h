#pragma once

#include "CameraSync.h"
#include "FramePlan.h"
#include "FrameUniforms.h"

#include "sync/device.h"

#include <cstdint>

// What a frame is worked out from besides the music time: the fifteen sync tracks, the camera they
// place and the HUD image shown. DemoApp holds it as a base; nothing here needs a GPU.
struct FrameInputs {
    int32_t hudFrame = 0;
    int32_t lastHudTick = 0;
    ViewState viewState;
    const sync_track* sceneIndexTrack = nullptr;
    const sync_track* fadeTrack = nullptr;
    const sync_track* flashTrack = nullptr;
    CameraSync cameraSync;
    const sync_track* objXTrack = nullptr;
    const sync_track* objYTrack = nullptr;
    const sync_track* objZTrack = nullptr;
    const sync_track* objRotYTrack = nullptr;
};

// What one frame is made of apart from its draws, which follow from `state`.
struct FrameValues {
    FrameUniforms uniforms;
    FrameState state;
};

// Each look-up loads that track's file; their order numbers the tracks for the editor.
void lookUpFrameTracks(FrameInputs& inputs, sync_device* device);

// Samples every track at the music time, places the camera and the character, and fills the uniform
// block from them and from the screen size and gamma the settings globals hold.
FrameValues sampleFrame(FrameInputs& inputs, double seconds);

// Picks a new HUD image on the first frame of every tick (0.1 s) that is a multiple of 3; the image
// shows from the next frame on.
void chooseHudImage(FrameInputs& inputs, double seconds, int (*random)());
