/*
 * Creates uniquely named directories under the system temporary directory with mkdtemp and records
 * each, with the id of the process that made it, in one process-wide list so they can be removed
 * in bulk.
 */
#include "TemporaryDirectory.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {

namespace {

struct Made {
    pid_t maker;
    std::filesystem::path directory;
};

// A forked child inherits its parent's list; only what the child made itself is its to remove.
std::vector<Made>& existing() {
    static std::vector<Made> made;
    return made;
}

void removeDirectory(const std::filesystem::path& directory) {
    std::error_code ignored;
    std::filesystem::remove_all(directory, ignored);
}

} // namespace

TemporaryDirectory::TemporaryDirectory() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, which is why the pattern is a mutable string.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    directory = pattern;
    existing().push_back({getpid(), directory});
}

TemporaryDirectory::~TemporaryDirectory() {
    removeDirectory(directory);
    std::vector<Made>& made = existing();
    made.erase(
        std::remove_if(made.begin(), made.end(), [&](const Made& m) { return m.directory == directory; }),
        made.end());
}

void TemporaryDirectory::removeAllMadeHere() {
    for (const Made& m : existing()) {
        // Entries inherited across fork carry the parent's id and are left for the parent.
        if (m.maker == getpid()) {
            removeDirectory(m.directory);
        }
    }
}

} // namespace TestSupport
