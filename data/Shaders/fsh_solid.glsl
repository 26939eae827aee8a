#version 450
#extension GL_GOOGLE_include_directive : require

#include "scene_fragment.glsl"

// One flat signal colour, only faintly shaded so the shape still reads.
void main() {
    vec3 n = surfaceNormal(worldNormal);
    float shade = 0.8 + 0.2 * max(dot(n, lightDirection), 0.0);
    vec3 color = vec3(1.0, 0.42, 0.12) * shade;
    outColor = vec4(applyGamma(color), 1.0);
}
