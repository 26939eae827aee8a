#include "ScriptRun.h"

#include "ChildProcess.h"
#include "Files.h"

#include <chrono>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

ScriptRoot::ScriptRoot() {
    fs::create_directory(path);
    fs::create_directory_symlink(SCRIPTS_DIRECTORY, scripts);
}

ScriptResult runScript(const std::vector<std::string>& environment, const std::vector<std::string>& command,
                       const fs::path& workingDirectory) {
    TestSupport::ChildProcess::Options options;
    options.workingDirectory = workingDirectory.string();
    options.args = {"/usr/bin/env"};
    options.args.insert(options.args.end(), environment.begin(), environment.end());
    options.args.insert(options.args.end(), command.begin(), command.end());
    options.mergeStderr = true;
    options.ownProcessGroup = true;
    TestSupport::ChildProcess child(options);
    child.closeInput();
    // Generous: CMake's runs are short, but the suite runs beside them.
    const std::optional<int> status = child.wait(120s);
    return {status, child.output()};
}

void writeProgram(const fs::path& path, const std::string& text) {
    TestSupport::writeBytes(path, text);
    fs::permissions(path, fs::perms::owner_all);
}
