#version 450
#extension GL_GOOGLE_include_directive : require

#include "screen_fragment.glsl"

layout(set = 1, binding = 0) uniform sampler2D overlay;

// Blended by its own alpha, so only the drawn parts of the overlay cover the scene.
void main() {
    vec4 texel = texture(overlay, uv);
    outColor = vec4(applyGamma(texel.rgb), texel.a);
}
