#version 450
#extension GL_GOOGLE_include_directive : require

#include "screen_fragment.glsl"

layout(set = 1, binding = 0) uniform sampler2D image;

// Replaces the frame; transparent parts of the image show black.
void main() {
    vec4 texel = texture(image, uv);
    outColor = vec4(applyGamma(texel.rgb * texel.a), 1.0);
}
