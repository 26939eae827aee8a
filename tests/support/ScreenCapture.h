#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace TestSupport {

// The RGB pixels of the whole X screen, as ImageMagick's import sees them.
struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    std::array<uint8_t, 3> at(int x, int y) const;
};

// Captures the root window into a file of a fresh temporary directory and reads it back; throws when
// the capture fails.
ScreenImage captureScreen();

} // namespace TestSupport
