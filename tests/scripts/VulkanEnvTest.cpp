#include "Files.h"
#include "ScriptRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

// What vulkaninfo prints, cut down to what bears on the choice: the instance's extensions, a layer that
// offers device extensions of its own, and the device extensions of each device.
std::string vulkanInfo(const std::vector<bool>& devicesOffering) {
    std::string text = "Instance Extensions: count = 1\n===============================\n"
                       "\tVK_KHR_surface                         : extension revision 25\n\n"
                       "Layers: count = 1\n=================\n"
                       "VK_LAYER_KHRONOS_validation (Khronos Validation Layer) Vulkan version 1.3.239, layer "
                       "version 1:\n\tLayer Extensions: count = 0\n\tDevices: count = 1\n"
                       "\t\tGPU id = 0 (llvmpipe (LLVM 15.0.6, 256 bits))\n"
                       "\t\tLayer-Device Extensions: count = 1\n"
                       "\t\t\tVK_EXT_tooling_info     : extension revision 1\n\n"
                       "Device Properties and Extensions:\n=================================\n";
    for (size_t gpu = 0; gpu < devicesOffering.size(); ++gpu) {
        text += "GPU" + std::to_string(gpu) +
                ":\nVkPhysicalDeviceProperties:\n---------------------------\n" + "\tdeviceName = device " +
                std::to_string(gpu) +
                "\n\n\nDevice Extensions: count = " + (devicesOffering[gpu] ? "2" : "1") +
                "\n\tVK_KHR_swapchain                             : extension revision 70\n";
        if (devicesOffering[gpu]) {
            text += "\tVK_KHR_shader_non_semantic_info              : extension revision 1\n";
        }
        text += "\n";
    }
    return text;
}

struct VulkanEnvCase {
    const char* name;
    std::vector<bool> devicesOffering; // whether each device has the extension itself; none: vulkaninfo fails
    const char* buildDirectory;        // VANTOR_BUILD_DIR; empty: unset
    const char* layers;                // the user's VK_INSTANCE_LAYERS and VK_LAYER_PATH; empty: unset
    const char* layerPath;
    // What they are afterwards, with ROOT for the repository root; "unset" for none.
    const char* layersAfter;
    const char* layerPathAfter;
    bool asksVulkaninfo;
};

void PrintTo(const VulkanEnvCase& c, std::ostream* out) { *out << c.name; }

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
    writeProgram(bin / "vulkaninfo",
                 "#!/bin/sh\necho \"layers=${VK_INSTANCE_LAYERS-unset} display=${DISPLAY-unset} "
                 "wayland=${WAYLAND_DISPLAY-unset}\" >>'" +
                     asked.string() + "'\n" +
                     (c.devicesOffering.empty()
                          ? "exit 1\n"
                          : "cat '" + (root.scratch.path() / "vulkaninfo.txt").string() + "'\n"));

    // None of the test's own Vulkan settings, so that only the case's reach the script.
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string assignment = *entry;
        if (assignment.starts_with("VK_")) {
            environment.insert(environment.end(), {"-u", assignment.substr(0, assignment.find('='))});
        }
    }
    environment.insert(environment.end(),
                       {"-u", "VANTOR_BUILD_DIR", "DISPLAY=:97", "WAYLAND_DISPLAY=wayland-7",
                        "PATH=" + bin.string() + ":" + std::getenv("PATH")});
    for (const auto& [name, value] : {std::pair{"VANTOR_BUILD_DIR", c.buildDirectory},
                                      {"VK_INSTANCE_LAYERS", c.layers},
                                      {"VK_LAYER_PATH", c.layerPath}}) {
        if (*value != '\0') {
            environment.push_back(std::string(name) + "=" + value);
        }
    }
    const ScriptResult sourced = runScript(
        environment, {"bash", "-c",
                      "set -euo pipefail; source \"$1\"; echo \"${VK_INSTANCE_LAYERS-unset}\"; echo "
                      "\"${VK_LAYER_PATH-unset}\"",
                      "bash", (root.scripts / "vulkan-env").string()});
    ASSERT_EQ(sourced.status, 0) << sourced.output;

    auto withRoot = [&](std::string text) {
        for (size_t at; (at = text.find("ROOT")) != std::string::npos;) {
            text.replace(at, 4, root.path.string());
        }
        return text;
    };
    EXPECT_EQ(sourced.output, withRoot(std::string(c.layersAfter) + "\n" + c.layerPathAfter + "\n"));
    EXPECT_EQ(TestSupport::readBytes(asked),
              c.asksVulkaninfo ? "layers=unset display=unset wayland=unset\n" : "");
}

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

INSTANTIATE_TEST_SUITE_P(Cases, VulkanEnv, testing::ValuesIn(vulkanEnvCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
