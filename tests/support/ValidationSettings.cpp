/*
 * Points the validation layer's log at a test directory: copies the given settings file without
 * its log_filename lines, appends one for validation.log and returns the environment assignment to
 * use.
 */
#include "ValidationSettings.h"

#include "Files.h"

#include <cstdlib>
#include <fstream>

namespace TestSupport {

std::optional<std::string> validationLogSetting(const std::filesystem::path& directory) {
    const char* given = std::getenv("VK_LAYER_SETTINGS_PATH");
    if (given == nullptr) {
        return std::nullopt;
    }
    std::filesystem::path settings = given;
    // The variable may name a directory or the file itself; an unreadable file just yields no
    // copied lines.
    if (std::filesystem::is_directory(settings)) {
        settings /= "vk_layer_settings.txt";
    }
    std::ifstream in(settings);
    std::string own;
    for (std::string line; std::getline(in, line);) {
        if (line.find(".log_filename") == std::string::npos) {
            own += line + "\n";
        }
    }
    own += "khronos_validation.log_filename = " + (directory / "validation.log").string() + "\n";
    writeBytes(directory / "vk_layer_settings.txt", own);
    return "VK_LAYER_SETTINGS_PATH=" + (directory / "vk_layer_settings.txt").string();
}

bool validationLayerOn() {
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    return layers != nullptr && std::string(layers).find("VK_LAYER_KHRONOS_validation") != std::string::npos;
}

} // namespace TestSupport
