// The committed data must be exactly what the generators make from their sources today.
#include "ChildProcess.h"
#include "Files.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Generator {
    const char* name;
    std::vector<std::string> args; // "@" stands for the output directory
    const char* committedDir;      // relative to the repository root; the output directory mirrors it
    std::vector<std::string> files;
};

const std::vector<Generator> Generators{
    {"scenegen",
     {SCENEGEN, "@"},
     "data",
     {"Models/scene01h.glb", "Models/spacegirl.glb", "Models/drones.glb"}},
    {"texturegen",
     {TEXTUREGEN, "@"},
     "data",
     {"Textures/Kelvane25-hudOverlay_0.png", "Textures/Kelvane25-hudOverlay_1.png",
      "Textures/Kelvane25-hudOverlay_2.png", "Textures/Kelvane25-hudOverlay_3.png",
      "Textures/Kelvane25-hudOverlay_4.png", "Textures/Kelvane25-hudOverlay_5.png",
      "Textures/Kelvane25-hudOverlay_6.png", "Textures/Kelvane25-hudOverlay_7.png",
      "Textures/Kelvane25-finalPage.png"}},
    {"musicgen", {MUSICGEN, "@"}, "data", {"soundtrack.mp3"}},
    {"timeline",
     {TIMELINE, DATA_ROOT "/tools/timeline/timeline.txt", "@"},
     "",
     {"sync_scene.index.track", "sync_fade.track", "sync_flash.track", "sync_camera.fov.track",
      "sync_camera.roty.track", "sync_camera.dist.track", "sync_camera.roll.track",
      "sync_camera.height.track", "sync_camera.targetx.track", "sync_camera.targety.track",
      "sync_camera.targetz.track", "sync_obj.x.track", "sync_obj.y.track", "sync_obj.z.track",
      "sync_obj.roty.track"}},
};

void PrintTo(const Generator& g, std::ostream* os) {
    *os << g.name;
}

class GeneratedData : public testing::TestWithParam<Generator> {};

} // namespace

TEST_P(GeneratedData, RegeneratedFilesEqualTheCommittedOnes) {
    const Generator& g = GetParam();
    const TestSupport::TemporaryDirectory temp;
    const fs::path& out = temp.path();
    std::vector<std::string> args;
    for (const std::string& a : g.args)
        args.push_back(a == "@" ? out.string() : a);

    TestSupport::ChildProcess tool({args, out.string(), {}, true});
    const auto status = tool.wait(std::chrono::seconds(120));
    ASSERT_TRUE(status.has_value()) << g.name << " did not finish";
    ASSERT_EQ(*status, 0) << tool.output();

    // Nothing beyond the listed files, so that a stray output would not go unnoticed either.
    size_t written = 0;
    for (const auto& entry : fs::recursive_directory_iterator(out))
        written += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(written, g.files.size());
    for (const std::string& file : g.files) {
        const fs::path committed = fs::path(DATA_ROOT) / g.committedDir / file;
        ASSERT_TRUE(fs::exists(out / file)) << file << " was not written";
        EXPECT_TRUE(TestSupport::readBytes(out / file) == TestSupport::readBytes(committed)) << file << " differs from " << committed;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, GeneratedData, testing::ValuesIn(Generators),
                         [](const testing::TestParamInfo<Generator>& info) {
                             return std::string(info.param.name);
                         });
