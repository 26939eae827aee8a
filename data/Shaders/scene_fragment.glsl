// What every mesh fragment shader shares: the frame block, the inputs from vsh_scene.glsl, the one colour
// output, the key light and a surface normal that survives meshes without one.
#include "frame_uniforms.glsl"

layout(location = 0) in vec3 worldPosition;
layout(location = 1) in vec3 worldNormal;
layout(location = 2) in vec2 uv;

layout(location = 0) out vec4 outColor;

const vec3 lightDirection = normalize(vec3(0.35, 1.0, 0.45));

vec3 surfaceNormal(vec3 interpolated) {
    float len = length(interpolated);
    return len > 1e-6 ? interpolated / len : vec3(0.0, 1.0, 0.0);
}

vec3 toCamera(vec3 worldPosition) {
    vec3 d = frame.cameraPosition - worldPosition;
    float len = length(d);
    return len > 1e-6 ? d / len : vec3(0.0, 0.0, 1.0);
}
