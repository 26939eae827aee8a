#pragma once

#include <cstdint>
#include <vector>

namespace MusicGen {

constexpr double Bpm = 100.0;
constexpr double Beat = 60.0 / Bpm;
constexpr double Bar = 4.0 * Beat;
constexpr int Bars = 50;
constexpr double Length = Bars * Bar; // 120 s

// The soundtrack as interleaved stereo 16-bit samples at SampleRate.
std::vector<int16_t> composeSoundtrack();

} // namespace MusicGen
