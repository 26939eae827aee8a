#include "ChildProcess.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::ChildProcess;
namespace fs = std::filesystem;

namespace {

// A working directory holding the demo's data and track files, as links, except the files left out.
class PartialData {
public:
    explicit PartialData(const std::vector<std::string>& leftOut) {
        const fs::path source = DEMO_WORKING_DIRECTORY;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source / "data")) {
            const fs::path relative = fs::relative(entry.path(), source);
            if (entry.is_directory()) {
                fs::create_directories(root / relative);
            } else if (std::find(leftOut.begin(), leftOut.end(), relative.string()) == leftOut.end()) {
                fs::create_symlink(entry.path(), root / relative);
            }
        }
        for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
            if (entry.path().extension() == ".track") {
                fs::create_symlink(entry.path(), root / entry.path().filename());
            }
        }
    }
    TestSupport::TemporaryDirectory temporary;
    const fs::path root = temporary.path();
};

std::string runSetUp(const PartialData& data, std::optional<int>& status) {
    ChildProcess::Options options;
    options.args = {DEMO_BINARY, "360p"};
    options.workingDirectory = data.root.string();
    ChildProcess child(options);
    child.closeInput();
    status = child.wait(60s);
    return child.output();
}

TEST(DemoSetUp, MissingSceneEndsTheRunAfterItsErrorLine) {
    PartialData data({"data/Models/spacegirl.glb"});
    std::optional<int> status;
    const std::string out = runSetUp(data, status);
    EXPECT_EQ(status, 1) << out;
    EXPECT_NE(out.find("Gamma adjust: 0.80\n"
                       "Loading scene 'data/Models/spacegirl.glb'..\n"
                       "ERROR: Could not load scene.\n"
                       "Shutdown...\n"
                       "Exit.\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("drones.glb"), std::string::npos) << "no later scene is loaded";
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
}

TEST(DemoSetUp, MissingSoundtrackEndsTheRunAfterTheScenes) {
    PartialData data({"data/soundtrack.mp3"});
    std::optional<int> status;
    const std::string out = runSetUp(data, status);
    EXPECT_EQ(status, 1) << out;
    const size_t lastScene = out.find("Loading scene 'data/Models/scene01h.glb'..\n");
    ASSERT_NE(lastScene, std::string::npos) << out;
    const size_t error = out.find("scene OK (", lastScene);
    ASSERT_NE(error, std::string::npos) << out;
    EXPECT_NE(out.find(")\nERROR: BASS_StreamCreateFile failed.\nShutdown...\nExit.\n", error),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("Sync initialized."), std::string::npos);
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
}

} // namespace
