// The per-frame block; its layout is mirrored by FrameUniforms on the CPU side.
layout(set = 0, binding = 0, std140) uniform FrameUniforms {
    mat4 viewProjection;
    mat4 view;
    vec3 cameraPosition;
    float time;
    float screenWidth;
    float screenHeight;
    float invScreenWidth;
    float invScreenHeight;
    float gamma;
    float fadeValue;
    float flashValue;
} frame;

// A gamma of 0 would divide by zero; anything that small counts as the smallest sensible value.
vec3 applyGamma(vec3 color) {
    return pow(max(color, vec3(0.0)), vec3(1.0 / max(frame.gamma, 0.05)));
}
