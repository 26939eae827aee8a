#pragma once

#include <string>

// Replaces `out` with the whole content of the regular file at `path`, NUL bytes included.
// Throws std::runtime_error("failed to open file!") and leaves `out` alone when `path` is not a regular file
// that can be opened for reading.
void readFile(const std::string& path, std::string& out);
