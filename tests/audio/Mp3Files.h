#pragma once

#include "TemporaryDirectory.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace AudioTest {

struct Tone {
    uint32_t rate;
    uint32_t channels;
    uint32_t frames;
};

// A folder of its own for one test's files, removed with everything in it.
class TempFolder : public TestSupport::TemporaryDirectory {
public:
    std::filesystem::path file(const std::string& name) const { return path() / name; }
};

// A sine tone of exactly `tone.frames` frames, written as a WAV file and encoded to `name` by lame (at a
// bit rate high enough for the info tag that makes the length exact at every sample rate).
std::filesystem::path makeMp3(const TempFolder& folder, const std::string& name, const Tone& tone);
std::filesystem::path writeWav(const TempFolder& folder, const std::string& name, const Tone& tone);

} // namespace AudioTest
