#include "utils/Utilities.h"

#include <fstream>
#include <stdexcept>
#include <vector>

void readFile(const std::string& path, std::string& out) {
    std::ifstream file(path, std::ios::in | std::ios::ate);
    if (!file.is_open()) {
        throw std::runtime_error("failed to open file!");
    }
    const std::streamoff length = file.tellg();
    // A path that opens but cannot be positioned (a directory) reports -1: treat it as empty.
    std::vector<char> buffer(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    file.seekg(0);
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    file.close();
    out.assign(buffer.begin(), buffer.end());
}
