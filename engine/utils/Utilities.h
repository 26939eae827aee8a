#pragma once

#include <string>

// Replaces `out` with the whole content of the regular file at `path`, NUL bytes included: what it holds
// when it ends before the length it had when opened. Throws std::runtime_error("failed to open file!") and
// leaves `out` alone when `path` is not a regular file that can be opened and read.
void readFile(const std::string& path, std::string& out);

namespace Vantor::Utils {

// True when `path` leads, through any links, to a regular file. Loaders that open a file by name ask first:
// opening a FIFO to read waits for a writer, and a device may never end.
bool isRegularFile(const std::string& path);

} // namespace Vantor::Utils
