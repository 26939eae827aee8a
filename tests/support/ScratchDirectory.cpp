/*
 * Writes test files below the scratch directory, creating missing parent folders first, and
 * returns the relative path so callers can resolve it against the working directory.
 */
#include "ScratchDirectory.h"

#include "Files.h"

#include <stb/stb_image_write.h>

#include <stdexcept>

namespace TestSupport {

std::string ScratchDirectory::write(const std::string& relativePath, const std::string& content) const {
    const std::filesystem::path file = path() / relativePath;
    std::filesystem::create_directories(file.parent_path());
    writeBytes(file, content);
    return relativePath;
}

std::string ScratchDirectory::writePng(const std::string& relativePath, int width, int height, int channels,
                                       const std::vector<uint8_t>& pixels) const {
    const std::filesystem::path file = path() / relativePath;
    std::filesystem::create_directories(file.parent_path());
    // A stride of width * channels means rows are tightly packed; stbi_write_png returns 0 on
    // failure.
    if (stbi_write_png(file.c_str(), width, height, channels, pixels.data(), width * channels) == 0) {
        throw std::runtime_error("cannot write " + file.string());
    }
    return relativePath;
}

} // namespace TestSupport
