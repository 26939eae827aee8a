#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render_api/Device.h"

// GLSL compute source to SPIR-V words; a compile error fails the calling test with the compiler's text.
std::vector<uint32_t> compileComputeShader(const std::string& source);

// The texels of a single-sample colour image with a normalised 8-bit RGBA format that is in the
// shader-read layout (as after Device::uploadBufferToImage), row after row, each packed as the bytes
// R, G, B, A in memory order. Images made for sampling cannot be copied out, so a compute shader reads them.
std::vector<uint32_t> readImageTexels(Vantor::RenderAPI::Device& device,
                                      const Vantor::RenderAPI::Image& image);
