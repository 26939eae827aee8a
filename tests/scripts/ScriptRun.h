#pragma once

#include "TemporaryDirectory.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// A folder that the scripts take for the repository root, as they take the folder above their own: the
// scripts folder is a link to the real one, and the rest is the test's to lay.
struct ScriptRoot {
    ScriptRoot();

    const TestSupport::TemporaryDirectory scratch;
    const std::filesystem::path path = scratch.path() / "root";
    const std::filesystem::path scripts = path / "scripts";
};

struct ScriptResult {
    std::optional<int> status; // none when it did not end within its bounds, and was killed
    std::string output;        // standard output and error
};

// Runs `command` through env with the given changes to the environment ("-u NAME" as two words takes a
// variable away, "NAME=value" sets one), with no standard input, in `workingDirectory` where one is given,
// and waits up to two minutes for its end.
ScriptResult runScript(const std::vector<std::string>& environment, const std::vector<std::string>& command,
                       const std::filesystem::path& workingDirectory = {});

// Makes a program of `text` at `path`.
void writeProgram(const std::filesystem::path& path, const std::string& text);

// What vulkaninfo prints, cut down to what bears on vulkan-env's choice: the instance's extensions, a layer
// that offers device extensions of its own, and the device extensions of each device, among them
// VK_KHR_shader_non_semantic_info where `devicesOffering` says so.
std::string vulkanInfo(const std::vector<bool>& devicesOffering);

// Takes away, in runScript's words, each Vulkan setting of the test's own environment, so that only a case's
// own reach the script.
std::vector<std::string> withoutVulkanSettings();
