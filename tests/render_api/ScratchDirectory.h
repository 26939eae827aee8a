#pragma once

#include "TemporaryDirectory.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

// A fresh temporary directory that is the working directory while the object lives, so relative data
// paths ("data/Shaders/...") resolve inside it. Removed again, with the old working directory restored.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();

    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    // Writes `content` byte for byte to `relativePath`, creating its folders; returns the relative path.
    std::string write(const std::string& relativePath, const std::string& content) const;

    // Writes a PNG of `channels` bytes per pixel, rows from the top; returns the relative path.
    std::string writePng(const std::string& relativePath, int width, int height, int channels,
                         const std::vector<uint8_t>& pixels) const;

    const std::filesystem::path& path() const { return directory.path(); }

private:
    TemporaryDirectory directory;
    std::filesystem::path previous;
};

} // namespace TestSupport
