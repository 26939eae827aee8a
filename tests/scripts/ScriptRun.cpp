/*
 * Helpers for tests that run the repository's shell scripts. runScript starts a command through
 * env in a ChildProcess that leads its own process group, with standard error merged into the
 * captured output and no input. A run that outlasts the wait is killed with its whole group when
 * the child object is destroyed on return. withoutVulkanSettings yields "-u NAME" pairs for that
 * same env prefix.
 */
#include "ScriptRun.h"

#include "ChildProcess.h"
#include "Files.h"

#include <chrono>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ScriptRoot::ScriptRoot() {
    // The scratch directory already exists, so only the root is made here, and it must exist
    // before the link can be made inside it.
    fs::create_directory(path);
    fs::create_directory_symlink(SCRIPTS_DIRECTORY, scripts);
}

ScriptResult runScript(const std::vector<std::string>& environment, const std::vector<std::string>& command,
                       const fs::path& workingDirectory) {
    TestSupport::ChildProcess::Options options;
    options.workingDirectory = workingDirectory.string();
    // ChildProcess runs args[0] with execve, which does not search PATH, so env is named by its
    // full path; env then takes the environment words and finds the command on PATH, as in env -u
    // VK_X PATH=/b bash -c ...
    options.args = {"/usr/bin/env"};
    options.args.insert(options.args.end(), environment.begin(), environment.end());
    options.args.insert(options.args.end(), command.begin(), command.end());
    options.mergeStderr = true;
    // The destructor kills the whole group, so anything the script left running in the background
    // ends with it.
    options.ownProcessGroup = true;
    TestSupport::ChildProcess child(options);
    // A script that reads standard input sees end of file at once instead of waiting.
    child.closeInput();
    // Generous: CMake's runs are short, but the suite runs beside them.
    const std::optional<int> status = child.wait(120s);
    // The output is copied before the child object is destroyed.
    return {status, child.output()};
}

void writeProgram(const fs::path& path, const std::string& text) {
    TestSupport::writeBytes(path, text);
    // Gives the owner read, write and execute and clears every other permission bit, so the file
    // can be run as a program.
    fs::permissions(path, fs::perms::owner_all);
}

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
        // For example, {true, false} gives GPU0 with a count of 2 that lists both extensions, and
        // GPU1 with a count of 1 that lists only VK_KHR_swapchain.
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

std::vector<std::string> withoutVulkanSettings() {
    std::vector<std::string> unset;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string assignment = *entry;
        if (assignment.starts_with("VK_")) {
            // The name is cut at the first '=', so "VK_LAYER_PATH=/a=b" gives "-u VK_LAYER_PATH".
            unset.insert(unset.end(), {"-u", assignment.substr(0, assignment.find('='))});
        }
    }
    return unset;
}
