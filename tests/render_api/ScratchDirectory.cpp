/*
 * Creates a uniquely named directory under the system temporary folder with mkdtemp and makes it
 * the working directory. On destruction it switches back to the previous working directory, then
 * removes the whole tree, ignoring removal errors. write puts bytes at a path inside it, creating
 * parent folders.
 */
#include "ScratchDirectory.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace TestSupport {

ScratchDirectory::ScratchDirectory() : previous(std::filesystem::current_path()) {
    std::string pattern = (std::filesystem::temp_directory_path() / "vantor-test-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot make a temporary directory");
    }
    path = pattern;
    std::filesystem::current_path(path);
}

ScratchDirectory::~ScratchDirectory() {
    std::filesystem::current_path(previous);
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

std::string ScratchDirectory::write(const std::string& relativePath, const std::string& content) const {
    const std::filesystem::path file = path / relativePath;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << content;
    return relativePath;
}

} // namespace TestSupport
