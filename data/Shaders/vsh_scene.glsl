#version 450
#extension GL_GOOGLE_include_directive : require

#include "frame_uniforms.glsl"

layout(location = 0) in vec3 inPosition;
layout(location = 1) in vec3 inNormal;
layout(location = 2) in vec2 inUv;

layout(push_constant) uniform DrawConstants {
    mat4 model;
    mat4 normalMatrix;
} draw;

layout(location = 0) out vec3 worldPosition;
layout(location = 1) out vec3 worldNormal;
layout(location = 2) out vec2 uv;

void main() {
    vec4 world = draw.model * vec4(inPosition, 1.0);
    worldPosition = world.xyz;
    worldNormal = mat3(draw.normalMatrix) * inNormal;
    uv = inUv;
    gl_Position = frame.viewProjection * world;
}
