#pragma once

#include "TemporaryDirectory.h"
#include "WorkingDirectory.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace TestSupport {

// A fresh temporary directory that is the working directory while the object lives, so that relative paths
// ("data/Shaders/...", "sync_fade.track") resolve inside it. When it goes, the old working directory is
// restored first, then the directory is removed with its content.
class ScratchDirectory {
public:
    ScratchDirectory() = default;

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
    WorkingDirectory inside{directory.path()};
};

} // namespace TestSupport
