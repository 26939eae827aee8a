#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace TestSupport {

// The whole content of a file, byte for byte; empty when it cannot be read.
std::string readBytes(const std::filesystem::path& path);

// Makes `bytes` the whole content of a file, byte for byte; throws when that fails.
void writeBytes(const std::filesystem::path& path, std::string_view bytes);

} // namespace TestSupport
