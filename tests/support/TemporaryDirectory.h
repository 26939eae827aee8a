#pragma once

#include <filesystem>

namespace TestSupport {

// A fresh directory of its own under the system's temporary directory, removed with its content when the
// object goes; tests running at the same time never share one.
class TemporaryDirectory {
public:
    TemporaryDirectory();
    ~TemporaryDirectory();

    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return directory; }

    // Removes every directory this process made that still exists: a child that leaves through _exit runs
    // no destructors.
    static void removeAllMadeHere();

private:
    std::filesystem::path directory;
};

} // namespace TestSupport
