#pragma once

#include <string>

// Replaces `out` with the whole content of the file at `path`, NUL bytes included.
// Throws std::runtime_error("failed to open file!") and leaves `out` alone when the file cannot be opened.
void readFile(const std::string& path, std::string& out);
