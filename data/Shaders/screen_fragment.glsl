// What every full-screen fragment shader shares: the frame block, the uv from vsh_fullscreenquad.glsl
// and the one colour output.
#include "frame_uniforms.glsl"

layout(location = 0) in vec2 uv;

layout(location = 0) out vec4 outColor;
