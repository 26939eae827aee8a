#include "ChildProcess.h"
#include "DemoData.h"
#include "Files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using TestSupport::ChildProcess;

namespace {

// An error that ends the demo part-way, and the output it must end with.
struct Failure {
    const char* name;
    std::vector<std::string> leftOut;
    std::map<std::string, std::string> replaced;
    bool twoDevices = false; // the software rasteriser listed twice: two devices, neither of them suitable
    int faultFrame = 0;      // the frame whose update throws; 0 for none
    const char* tail;
};

void PrintTo(const Failure& failure, std::ostream* out) {
    *out << failure.name;
}

const Failure failures[] = {
    {"BadTexture",
     {},
     {{"data/Textures/Kelvane25-hudOverlay_3.png", "not a picture\n"}},
     false,
     0,
     "Gamma adjust: 0.80\nERROR: Failed to load texture data/Textures/Kelvane25-hudOverlay_3.png!\n"},
    {"BrokenShader",
     {},
     {{"data/Shaders/fsh_postfx.glsl", "#version 450\nvoid main() { this is no shader }\n"}},
     false,
     0,
     "\nERROR: Failed to compile shader data/Shaders/fsh_postfx.glsl!\n"},
    {"MissingShader", {"data/Shaders/fsh_hud.glsl"}, {}, false, 0, "\nERROR: failed to open file!\n"},
    {"NoSuitableDevice", {}, {}, true, 0, "Escape quits.\n\nERROR: No suitable device found!\n"},
    {"FrameLoop", {}, {}, false, 8, "OK!\nERROR: Frame 8 looked up what is not there!\n"},
};

class DemoTeardown : public ::testing::TestWithParam<Failure> {};

// Run on the sanitizer build too, where anything the demo leaves behind is reported at its exit.
TEST_P(DemoTeardown, ErrorLineIsTheLastWordAndNothingIsLeftBehind) {
    const Failure& failure = GetParam();
    const DemoData data(failure.leftOut, failure.replaced);
    const std::filesystem::path clock = data.root / "clock";
    TestSupport::writeBytes(clock, "20\n");

    // The loader unloads the driver with the instance, and what the driver keeps in its static data would
    // then read as leaked from a library nobody can name; preloaded, the driver stays to the end.
    std::string preload = LAVAPIPE_LIBRARY;
    if (failure.faultFrame != 0) {
        // Through a link in the run's folder: the loader splits LD_PRELOAD at spaces, which the build tree's
        // path may hold.
        const std::filesystem::path fault = data.root / "frame_fault.so";
        std::filesystem::create_symlink(FRAME_FAULT_LIBRARY, fault);
        preload += " " + fault.string();
    }

    ChildProcess::Options options;
    options.args = {DEMO_BINARY, "360p"};
    options.workingDirectory = data.root.string();
    options.mergeStderr = true;
    options.extraEnvironment = {
        std::string("LD_LIBRARY_PATH=") + VANTOR_AUDIO_CONTROL_DIR,
        "VANTOR_AUDIO_CLOCK_FILE=" + clock.string(), "LD_PRELOAD=" + preload,
        // The preloads come before the sanitizer's runtime, which serves their allocations all the same.
        "ASAN_OPTIONS=verify_asan_link_order=0", "VANTOR_FAULT_FRAME=" + std::to_string(failure.faultFrame)};
    if (failure.twoDevices) {
        // The test's environment names the software rasteriser as the only driver; here it is named twice.
        const std::filesystem::path second = data.root / "second_driver.json";
        std::filesystem::copy_file(LAVAPIPE_MANIFEST, second);
        options.extraEnvironment.push_back(std::string("VK_DRIVER_FILES=") + LAVAPIPE_MANIFEST + ":" +
                                           second.string());
    }
    ChildProcess child(options);
    child.closeInput();
    const std::optional<int> status = child.wait(180s);
    const std::string& out = child.output();

    EXPECT_EQ(status, 1) << out;
    const std::string tail = failure.tail;
    ASSERT_GE(out.size(), tail.size()) << out;
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail) << out;
    EXPECT_EQ(out.find("ERROR: "), out.rfind("ERROR: ")) << "one error line\n" << out;
    EXPECT_EQ(out.find("Shutdown..."), std::string::npos) << out;
    EXPECT_EQ(out.find("Exit."), std::string::npos) << out;
    EXPECT_EQ(out.find("Sanitizer"), std::string::npos) << out;
    EXPECT_EQ(out.find("runtime error"), std::string::npos) << out;
    EXPECT_EQ(out.find("Validation"), std::string::npos) << out;
}

INSTANTIATE_TEST_SUITE_P(Failures, DemoTeardown, ::testing::ValuesIn(failures),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
