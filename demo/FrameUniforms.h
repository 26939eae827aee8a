#pragma once

#include <glm/glm.hpp>

#include <cstddef>

// The per-frame block every shader reads at set 0, binding 0. Its layout is std140 and must match
// "data/Shaders/frame_uniforms.glsl" byte for byte.
struct FrameUniforms {
    glm::mat4 viewProjection;
    glm::mat4 view;
    glm::vec3 cameraPosition; // shares its 16-byte slot with time
    float time;
    float screenWidth;
    float screenHeight;
    float invScreenWidth;
    float invScreenHeight;
    float gamma;
    float fadeValue;
    float flashValue;
};

static_assert(sizeof(FrameUniforms) == 172);
static_assert(offsetof(FrameUniforms, viewProjection) == 0);
static_assert(offsetof(FrameUniforms, view) == 64);
static_assert(offsetof(FrameUniforms, cameraPosition) == 128);
static_assert(offsetof(FrameUniforms, time) == 140);
static_assert(offsetof(FrameUniforms, screenWidth) == 144);
static_assert(offsetof(FrameUniforms, screenHeight) == 148);
static_assert(offsetof(FrameUniforms, invScreenWidth) == 152);
static_assert(offsetof(FrameUniforms, invScreenHeight) == 156);
static_assert(offsetof(FrameUniforms, gamma) == 160);
static_assert(offsetof(FrameUniforms, fadeValue) == 164);
static_assert(offsetof(FrameUniforms, flashValue) == 168);
