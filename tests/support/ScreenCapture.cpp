/*
 * Captures the X root window by running ImageMagick's import into a binary PPM in a temporary
 * directory, then parses its header and pixel bytes into RGB triples in row order.
 */
#include "ScreenCapture.h"

#include "ChildProcess.h"
#include "TemporaryDirectory.h"

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

namespace TestSupport {

std::array<uint8_t, 3> ScreenImage::at(int x, int y) const {
    // For x 2, y 1 on a 4-wide image the offset is (1 * 4 + 2) * 3 = 18; at() throws when it falls
    // outside.
    const size_t offset = (static_cast<size_t>(y) * width + x) * 3;
    return {pixels.at(offset), pixels.at(offset + 1), pixels.at(offset + 2)};
}

namespace {

int readNumber(std::istream& in) {
    in >> std::ws;
    // PPM headers may hold '#' comments between numbers; each is skipped to its line end.
    while (in.peek() == '#') {
        std::string comment;
        std::getline(in, comment);
        in >> std::ws;
    }
    int value = 0;
    in >> value;
    return value;
}

} // namespace

ScreenImage captureScreen() {
    const TemporaryDirectory directory;
    const std::filesystem::path file = directory.path() / "screen.ppm";
    if (shell("import -window root -depth 8 ppm:" + file.string() + " 2>/dev/null") != 0) {
        throw std::runtime_error("import -window root failed");
    }
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    in >> magic;
    ScreenImage image;
    image.width = readNumber(in);
    image.height = readNumber(in);
    const int maxValue = readNumber(in);
    // Consumes the one whitespace byte between the header and the pixel data.
    in.get();
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    const bool complete =
        magic == "P6" && maxValue == 255 && in.gcount() == std::streamsize(image.pixels.size());
    in.close();
    if (!complete) {
        throw std::runtime_error("the capture is not an 8-bit binary PPM");
    }
    return image;
}

} // namespace TestSupport
