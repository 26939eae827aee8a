#include "ChildProcess.h"
#include "DemoData.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace std::chrono_literals;
using TestSupport::ChildProcess;

namespace {

std::string runSetUp(const DemoData& data, std::optional<int>& status) {
    ChildProcess::Options options;
    options.args = {DEMO_BINARY, "360p"};
    options.workingDirectory = data.root.string();
    ChildProcess child(options);
    child.closeInput();
    status = child.wait(60s);
    return child.output();
}

TEST(DemoSetUp, MissingSceneEndsTheRunAfterItsErrorLine) {
    DemoData data({"data/Models/spacegirl.glb"});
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
    DemoData data({"data/soundtrack.mp3"});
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
