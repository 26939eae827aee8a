/*
 * Tests of sourcing scripts/vulkan-env. Each case lays a ScriptRoot and puts a fake vulkaninfo
 * first on PATH, which logs the settings it runs with and then prints vulkanInfo's text or fails.
 * The script is then sourced by bash in an environment cleared of the test's own Vulkan settings,
 * and the resulting VK_INSTANCE_LAYERS and VK_LAYER_PATH are compared with the case's.
 */
#include "Files.h"
#include "ScriptRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct VulkanEnvCase {
    const char* name;
    // An empty vector makes the fake vulkaninfo exit with status 1 without printing anything.
    std::vector<bool> devicesOffering; // whether each device has the extension itself; none: vulkaninfo fails
    const char* buildDirectory;        // VANTOR_BUILD_DIR; empty: unset
    const char* layers;                // the user's VK_INSTANCE_LAYERS and VK_LAYER_PATH; empty: unset
    const char* layerPath;
    // What they are afterwards, with ROOT for the repository root; "unset" for none.
    const char* layersAfter;
    const char* layerPathAfter;
    // True when the log must hold exactly one run, made with the layers and both display settings
    // unset; false when vulkaninfo must not be run at all.
    bool asksVulkaninfo;
};

// Lets gtest name the case in its messages instead of printing the struct's bytes.
void PrintTo(const VulkanEnvCase& c, std::ostream* out) {
    *out << c.name;
}

class VulkanEnv : public testing::TestWithParam<VulkanEnvCase> {};

// vulkan-env sourced with a vulkaninfo of the test's own first on the path, which notes the settings it is
// run with. A display and the user's own layers would change what it says, so it is asked without them.
TEST_P(VulkanEnv, AddsTheCompatibilityLayerToTheUsersOwnWhereADeviceLacksTheExtension) {
    const VulkanEnvCase& c = GetParam();
    const ScriptRoot root;
    const fs::path bin = root.scratch.path() / "bin";
    const fs::path asked = root.scratch.path() / "asked";
    fs::create_directory(bin);
    TestSupport::writeBytes(root.scratch.path() / "vulkaninfo.txt", vulkanInfo(c.devicesOffering));
    // ${NAME-unset} prints "unset" only when the variable is absent, so an empty value shows as
    // empty.
    writeProgram(bin / "vulkaninfo",
                 "#!/bin/sh\necho \"layers=${VK_INSTANCE_LAYERS-unset} display=${DISPLAY-unset} "
                 "wayland=${WAYLAND_DISPLAY-unset}\" >>'" +
                     asked.string() + "'\n" +
                     (c.devicesOffering.empty()
                          ? "exit 1\n"
                          : "cat '" + (root.scratch.path() / "vulkaninfo.txt").string() + "'\n"));

    std::vector<std::string> environment = withoutVulkanSettings();
    // DISPLAY and WAYLAND_DISPLAY are given values that the logged line must not show, so the case
    // proves the script takes them away before asking vulkaninfo.
    environment.insert(environment.end(),
                       {"-u", "VANTOR_BUILD_DIR", "DISPLAY=:97", "WAYLAND_DISPLAY=wayland-7",
                        "PATH=" + bin.string() + ":" + std::getenv("PATH")});
    for (const auto& [name, value] : {std::pair{"VANTOR_BUILD_DIR", c.buildDirectory},
                                      {"VK_INSTANCE_LAYERS", c.layers},
                                      {"VK_LAYER_PATH", c.layerPath}}) {
        // An empty string leaves the variable out, and withoutVulkanSettings has already removed
        // any of the test's own.
        if (*value != '\0') {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    // The script is sourced rather than run, so its exports reach the two echos in the same shell;
    // "bash" becomes $0 and the script's path $1. Under set -euo pipefail, a failing step ends the
    // run with a nonzero status.
    const ScriptResult sourced = runScript(
        environment, {"bash", "-c",
                      "set -euo pipefail; source \"$1\"; echo \"${VK_INSTANCE_LAYERS-unset}\"; echo "
                      "\"${VK_LAYER_PATH-unset}\"",
                      "bash", (root.scripts / "vulkan-env").string()});
    // The output holds the merged standard error, so a failing script shows its own messages.
    ASSERT_EQ(sourced.status, 0) << sourced.output;

    auto withRoot = [&](std::string text) {
        // Replaces each ROOT in turn, so "…explicit_layer.d:ROOT/build/vulkan-layers" becomes
        // "…explicit_layer.d:<scratch>/root/build/vulkan-layers".
        for (size_t at; (at = text.find("ROOT")) != std::string::npos;) {
            text.replace(at, 4, root.path.string());
        }
        return text;
    };
    // Any other output of the script or of vulkaninfo lands in the same text, so it would fail
    // this comparison.
    EXPECT_EQ(sourced.output, withRoot(std::string(c.layersAfter) + "\n" + c.layerPathAfter + "\n"));
    EXPECT_EQ(TestSupport::readBytes(asked),
              c.asksVulkaninfo ? "layers=unset display=unset wayland=unset\n" : "");
}

// The cases expect the added layer after the user's own, and VK_LAYER_PATH to gain the system
// layer folder and the build tree's vulkan-layers before the user's path. They expect nothing to
// change when every device offers the extension or the user already lists the layer, and both
// variables to stay unset when vulkaninfo fails.
const VulkanEnvCase vulkanEnvCases[] = {
    {"UsersLayersKeptBeforeTheAddedOne",
     {false},
     "/trees/one",
     "VK_LAYER_KHRONOS_validation",
     "/opt/layers",
     "VK_LAYER_KHRONOS_validation:VK_LAYER_VANTOR_non_semantic_info",
     "/usr/share/vulkan/explicit_layer.d:/trees/one/vulkan-layers:/opt/layers",
     true},
    {"LayerAloneWithoutSettingsOfTheUsers",
     {false},
     "/trees/one",
     "",
     "",
     "VK_LAYER_VANTOR_non_semantic_info",
     "/usr/share/vulkan/explicit_layer.d:/trees/one/vulkan-layers",
     true},
    {"RootsBuildTreeWithoutABuildDirectory",
     {false},
     "",
     "",
     "",
     "VK_LAYER_VANTOR_non_semantic_info",
     "/usr/share/vulkan/explicit_layer.d:ROOT/build/vulkan-layers",
     true},
    {"OneOfTwoDevicesLacking",
     {true, false},
     "/trees/one",
     "",
     "",
     "VK_LAYER_VANTOR_non_semantic_info",
     "/usr/share/vulkan/explicit_layer.d:/trees/one/vulkan-layers",
     true},
    {"EveryDeviceOffering",
     {true, true},
     "/trees/one",
     "VK_LAYER_KHRONOS_validation",
     "/opt/layers",
     "VK_LAYER_KHRONOS_validation",
     "/opt/layers",
     true},
    {"VulkaninfoFailing", {}, "/trees/one", "", "", "unset", "unset", true},
    {"LayerListedByTheUser",
     {false},
     "/trees/one",
     "VK_LAYER_VANTOR_non_semantic_info:VK_LAYER_KHRONOS_validation",
     "/opt/layers",
     "VK_LAYER_VANTOR_non_semantic_info:VK_LAYER_KHRONOS_validation",
     "/opt/layers",
     false},
};

// The case names become test names, so each must be unique and made of letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Cases, VulkanEnv, testing::ValuesIn(vulkanEnvCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
