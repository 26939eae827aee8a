/*
 * Runs the demo binary at 360p from a DemoData root with chosen data files missing or replaced,
 * and checks that each failure of setup ends the run with status 1. The output must show the error
 * line followed by the shutdown lines, in order, with nothing from later setup steps and no
 * validation messages. Every test goes through runSetUp, which gives back the merged output and
 * the exit status.
 */
#include "ChildProcess.h"
#include "DemoData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>
#include <string>

using namespace std::chrono_literals;
using TestSupport::ChildProcess;

namespace {

// The status is whatever wait gives within 60 s, so a run that hangs fails the status check
// instead of the suite; the output is returned either way.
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

// A FIFO where a data file should be: opening it to read waits for a writer, which never comes.
TEST(DemoSetUp, FifoInPlaceOfADataFileFailsLikeAMissingFile) {
    const struct {
        const char* file;
        std::string ending; // the error line and what follows it
    } cases[] = {
        {"data/Textures/Kelvane25-hudOverlay_3.png",
         "ERROR: Failed to load texture data/Textures/Kelvane25-hudOverlay_3.png!\n"},
        {"data/Models/drones.glb",
         "Loading scene 'data/Models/drones.glb'..\nERROR: Could not load scene.\nShutdown...\nExit.\n"},
    };
    for (const auto& c : cases) {
        // Each file is tried first missing, then as a FIFO, and both must end with the same lines.
        for (const bool fifo : {false, true}) {
            SCOPED_TRACE(std::string(c.file) + (fifo ? " a FIFO" : " missing"));
            DemoData data({c.file});
            if (fifo) {
                // DemoData left this path out, so the FIFO is the only thing there.
                ASSERT_EQ(mkfifo((data.root / c.file).c_str(), 0600), 0);
            }
            std::optional<int> status;
            const std::string out = runSetUp(data, status);
            EXPECT_EQ(status, 1) << out;
            EXPECT_TRUE(out.ends_with(c.ending)) << out;
            EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
        }
    }
}

TEST(DemoSetUp, MissingSoundtrackEndsTheRunAfterTheScenes) {
    DemoData data({"data/soundtrack.mp3"});
    std::optional<int> status;
    const std::string out = runSetUp(data, status);
    EXPECT_EQ(status, 1) << out;
    // Each search starts where the previous match was found, so the error must follow the report
    // of the last scene, not just any scene.
    const size_t lastScene = out.find("Loading scene 'data/Models/scene01h.glb'..\n");
    ASSERT_NE(lastScene, std::string::npos) << out;
    const size_t error = out.find("scene OK (", lastScene);
    ASSERT_NE(error, std::string::npos) << out;
    EXPECT_NE(out.find(")\nERROR: BASS_StreamCreateFile failed.\nShutdown...\nExit.\n", error),
              std::string::npos)
        << out;
    // Sync setup comes after the soundtrack, so it must not appear once the stream has failed.
    EXPECT_EQ(out.find("Sync initialized."), std::string::npos);
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
}

} // namespace
