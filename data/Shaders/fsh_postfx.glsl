#version 450
#extension GL_GOOGLE_include_directive : require

#include "screen_fragment.glsl"

// Multiplied onto the frame: a vignette, and a fade to black as fadeValue goes from 0 to 1.
void main() {
    vec2 centered = uv - 0.5;
    centered.x *= frame.screenWidth * frame.invScreenHeight;
    float vignette = 1.0 - smoothstep(0.45, 1.05, length(centered));
    float visible = 1.0 - clamp(frame.fadeValue, 0.0, 1.0);
    outColor = vec4(vec3(vignette * visible), 1.0);
}
