#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace MusicGen {

// Encodes interleaved stereo 16-bit samples as a 128 kbit/s MP3 with an Info tag in its first frame,
// which tells decoders the exact length and the encoder's delay and padding. Throws std::runtime_error.
void writeMp3(const std::vector<int16_t>& interleaved, int sampleRate, const std::string& path);

} // namespace MusicGen
