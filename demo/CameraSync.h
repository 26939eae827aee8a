#pragma once

#include "sync/device.h"

#include <glm/glm.hpp>

// The eight camera tracks and their values of the current row, angles already in radians.
// Slots: 0 fov (degrees), 1 roty, 2 dist, 3 roll, 4 height, 5 to 7 target x, y, z.
struct CameraSync {
    const sync_track* tracks[8] = {};
    double values[8] = {};
};

struct ViewState {
    glm::vec3 eye{0.0f};
    glm::mat4 view{1.0f};
    float fov = 0.0f;
};

void cameraSyncInit(CameraSync* sync, sync_device* device);
void cameraSyncUpdate(CameraSync* sync, double row);
// An orbit whose eye sits on the vertical line through the target has no side axis; `view` then keeps
// its last finite value.
void cameraSyncEvalViewState(ViewState* state, const CameraSync& sync);
