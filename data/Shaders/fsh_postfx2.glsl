#version 450
#extension GL_GOOGLE_include_directive : require

#include "screen_fragment.glsl"

// Added onto the frame: a white flash of strength flashValue, brightest in the middle.
void main() {
    float flash = clamp(frame.flashValue, 0.0, 1.0);
    vec2 centered = uv - 0.5;
    float glow = 1.0 - 0.5 * clamp(length(centered) * 1.4, 0.0, 1.0);
    outColor = vec4(vec3(flash * glow), 1.0);
}
