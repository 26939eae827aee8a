/*
 * Samples the eight camera tracks for a row and turns them into an eye position and a view matrix.
 * cameraSyncInit must run first to fill the track handles. cameraSyncUpdate then samples every
 * slot into values. cameraSyncEvalViewState builds an orbit around the target from those values.
 */
#include "CameraSync.h"

#include <glm/gtc/matrix_transform.hpp>

#include <cmath>

namespace {

// Indexed by slot, so this order must match the slot layout in CameraSync and the indices that
// cameraSyncEvalViewState reads.
const char* const cameraTrackNames[8] = {
    "camera.fov",    "camera.roty",    "camera.dist",    "camera.roll",
    "camera.height", "camera.targetx", "camera.targety", "camera.targetz",
};

constexpr double DegreesToRadians = 0.017453292519943295;

bool isFinite(const glm::mat4& m) {
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) {
            if (!std::isfinite(m[c][r])) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

void cameraSyncInit(CameraSync* sync, sync_device* device) {
    for (int slot = 0; slot < 8; ++slot) {
        sync->tracks[slot] = sync_get_track(device, cameraTrackNames[slot]);
    }
}

void cameraSyncUpdate(CameraSync* sync, double row) {
    for (int slot = 0; slot < 8; ++slot) {
        double value = sync_get_val(sync->tracks[slot], row);
        // Only roty and roll become radians here; fov stays in degrees, because projectionMatrix
        // converts it itself.
        if (slot == 1 || slot == 3) {
            value *= DegreesToRadians;
        }
        sync->values[slot] = value;
    }
}

void cameraSyncEvalViewState(ViewState* state, const CameraSync& sync) {
    const double rotY = sync.values[1];
    const double dist = sync.values[2];
    const double roll = sync.values[3];
    const double height = sync.values[4];
    const double tx = sync.values[5];
    const double ty = sync.values[6];
    const double tz = sync.values[7];

    state->fov = static_cast<float>(sync.values[0]);
    const double s = std::sin(rotY);
    const double c = std::cos(rotY);
    // The eye orbits the target at distance dist, raised by height. With rotY 0 it sits at target
    // + (0, height, dist); with rotY = pi/2 it sits at target + (dist, height, 0).
    state->eye = glm::vec3(static_cast<float>(tx + s * dist), static_cast<float>(ty + height),
                           static_cast<float>(tz + c * dist));
    const glm::vec3 target(static_cast<float>(tx), static_cast<float>(ty), static_cast<float>(tz));

    const glm::mat4 lookAt = glm::lookAtRH(state->eye, target, glm::vec3(0.0f, 1.0f, 0.0f));
    const glm::mat4 rollMatrix =
        glm::rotate(glm::mat4(1.0f), static_cast<float>(roll), glm::vec3(0.0f, 0.0f, 1.0f));
    // Roll is multiplied on after lookAt, so it turns the image about the viewing axis.
    const glm::mat4 view = rollMatrix * lookAt;
    // Eye and fov are written even when the view is rejected.
    if (isFinite(view)) {
        state->view = view;
    }
}
