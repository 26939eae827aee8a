#pragma once

#include <filesystem>
#include <string>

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

    std::filesystem::path path;

private:
    std::filesystem::path previous;
};

} // namespace TestSupport
