#version 450
#extension GL_GOOGLE_include_directive : require

#include "frame_uniforms.glsl"

layout(location = 0) out vec2 uv;

// One triangle larger than the screen, placed from the vertex index alone; uv (0, 0) is the top left.
void main() {
    vec2 corner = vec2(float((gl_VertexIndex << 1) & 2), float(gl_VertexIndex & 2));
    uv = corner;
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
