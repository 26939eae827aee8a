#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace TestSupport {

// The environment setting (VK_LAYER_SETTINGS_PATH=...) of validation settings written to `directory`: the
// test's own, but with the messages logged to `directory`'s validation.log, so that a child whose output goes
// nowhere still has its messages seen. None when the test was given no settings.
std::optional<std::string> validationLogSetting(const std::filesystem::path& directory);

// Whether the Vulkan loader is told to put the validation layer into the programs the test starts.
bool validationLayerOn();

} // namespace TestSupport
