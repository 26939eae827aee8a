/*
 * Does the per-frame arithmetic on the CPU: integer conversion of track values, the uniform block,
 * the character, turn, bob and drone transforms, the projection and the overlay chosen by time.
 * Each function's result depends only on its arguments, so the same time and track values give the
 * same frame.
 */
#include "FramePlan.h"

#include <cmath>
#include <limits>

namespace {

// The angle factors and constants below are the single-precision values the animation was tuned with.
constexpr float DegreesToRadians = 0.01745329238474369f;
constexpr float Pi = 3.1415927f;
constexpr float QuarterPi = 0.7853982f;
constexpr float NearPlane = 0.1f;
constexpr float FarPlane = 1000.0f;

const glm::vec3 AxisX(1.0f, 0.0f, 0.0f);
const glm::vec3 AxisY(0.0f, 1.0f, 0.0f);

} // namespace

// Examples: 2.9 gives 2, -2.9 gives -2, 3e9 gives 2147483647 and NaN gives 0.
int32_t truncToInt32(double value) {
    // NaN compares false in both range tests below, so it has to be caught first.
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

FrameUniforms frameUniformsFor(const ViewState& viewState, const glm::mat4& projection, double seconds,
                               double fade, double flash, uint32_t width, uint32_t height, float gamma) {
    // Value-initialised, so any field not set below is zero.
    FrameUniforms block{};
    block.viewProjection = projection * viewState.view;
    block.view = viewState.view;
    block.cameraPosition = viewState.eye;
    block.time = static_cast<float>(seconds);
    block.screenWidth = static_cast<float>(width);
    block.screenHeight = static_cast<float>(height);
    // A zero width or height makes these reciprocals infinite.
    block.invScreenWidth = 1.0f / block.screenWidth;
    block.invScreenHeight = 1.0f / block.screenHeight;
    block.gamma = gamma;
    block.fadeValue = static_cast<float>(fade);
    block.flashValue = static_cast<float>(flash);
    return block;
}

float wobbleAt(double seconds) {
    // A sine of period pi seconds with amplitude 0.5, so the result stays within -0.5 to 0.5.
    return static_cast<float>(std::sin(2.0 * seconds) * 0.5);
}

glm::mat4 objectMatrix(double objX, double objY, double objZ, double objRotY, float wobble) {
    const glm::vec3 position(static_cast<float>(objX), static_cast<float>(objY + static_cast<double>(wobble)),
                             static_cast<float>(objZ));
    const float yaw = static_cast<float>(objRotY) * DegreesToRadians;
    // The wobble lifts the object by up to 0.5 and pitches it 25 ± 2.5 degrees. Applied to
    // vertices, the pitch comes first, then the yaw, then the translation.
    const float pitch = (wobble * 5.0f + 25.0f) * DegreesToRadians;
    glm::mat4 object = glm::translate(glm::mat4(1.0f), position);
    object = glm::rotate(object, yaw, AxisY);
    return glm::rotate(object, pitch, AxisX);
}

glm::mat4 projectionMatrix(float fovDegrees, float aspectRatio) {
    // With fov 60, t = tan 30° ≈ 0.577, so p[1][1] ≈ -1.732 and, at aspect 16/9, p[0][0] ≈ 0.974.
    const float t = std::tan(DegreesToRadians * fovDegrees * 0.5f);
    glm::mat4 p(0.0f);
    p[0][0] = 1.0f / (aspectRatio * t);
    p[1][1] = -(1.0f / t);
    // With the near and far rows below, z = -0.1 maps to depth -1 and z = -1000 to +1 after the
    // divide by -z.
    p[2][2] = -(FarPlane + NearPlane) / (FarPlane - NearPlane);
    p[2][3] = -1.0f;
    p[3][2] = -(2.0f * FarPlane * NearPlane) / (FarPlane - NearPlane);
    return p;
}

glm::mat4 turnMatrix(uint32_t mesh, double seconds) {
    const float t8 = static_cast<float>(seconds * 0.800000011920929);
    // Each mesh index adds a phase of 0.2, and the angle swings within ±90 degrees about Y.
    const float angle = std::sin(static_cast<float>(mesh) * 0.2f + 0.995f * t8) * 0.5f * Pi;
    return glm::rotate(glm::mat4(1.0f), angle, AxisY);
}

glm::mat4 bobMatrix(uint32_t mesh, double seconds) {
    // The lift stays within ±5, with a phase of one radian per mesh index.
    const float lift = static_cast<float>(std::sin(static_cast<double>(mesh) + seconds) * 5.0);
    return glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, lift, 0.0f));
}

glm::mat4 droneMatrix(uint32_t mesh, double seconds) {
    // Drones hover at 80 ± 5 with yaw within ±180 degrees and tilt within ±45 degrees about the
    // diagonal XZ axis, then are scaled by 1.6.
    const float height = static_cast<float>(std::sin(static_cast<double>(mesh) + seconds) * 5.0 + 80.0);
    const float phase = static_cast<float>(mesh) * 0.05f;
    const float yaw = std::sin(static_cast<float>(seconds * 0.5 + phase)) * Pi;
    const float tilt = std::sin(static_cast<float>(seconds * 0.15000000596046448 + phase)) * QuarterPi;
    glm::mat4 model = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, height, 0.0f));
    model = glm::rotate(model, yaw, AxisY);
    model = glm::rotate(model, tilt, glm::normalize(glm::vec3(1.0f, 0.0f, 1.0f)));
    return glm::scale(model, glm::vec3(1.6f));
}

Overlay overlayAt(double seconds) {
    // HUD from 7 s to 30 s and again from 95.5 s, with the final page instead past 107 s.
    // Examples: 50 s gives None, 100 s gives Hud, 108 s gives FinalPage; NaN gives None.
    if (seconds >= 7.0 && (seconds <= 30.0 || seconds >= 95.5)) {
        return seconds > 107.0 ? Overlay::FinalPage : Overlay::Hud;
    }
    return Overlay::None;
}
