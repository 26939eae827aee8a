#version 450
#extension GL_GOOGLE_include_directive : require

#include "scene_fragment.glsl"

// Added onto what is behind: glass and holograms glow at grazing angles only.
void main() {
    vec3 n = surfaceNormal(worldNormal);
    vec3 v = toCamera(worldPosition);
    float facing = abs(dot(n, v));
    float rim = pow(1.0 - facing, 3.0);
    float shimmer = 0.85 + 0.15 * sin(frame.time * 3.0 + worldPosition.y * 0.5);
    vec3 color = vec3(0.25, 0.75, 1.0) * (0.04 + rim) * shimmer;
    outColor = vec4(applyGamma(color), 1.0);
}
