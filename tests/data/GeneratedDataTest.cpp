// The committed data must be exactly what the generators make from their sources today, and a generator
// that cannot make it must say so.
#include "ChildProcess.h"
#include "Files.h"
#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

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
        EXPECT_TRUE(TestSupport::readBytes(out / file) == TestSupport::readBytes(committed))
            << file << " differs from " << committed;
    }
}

INSTANTIATE_TEST_SUITE_P(Tools, GeneratedData, testing::ValuesIn(Generators),
                         [](const testing::TestParamInfo<Generator>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// What stands in a generator's way.
enum class Trouble {
    MissingTimeline,   // no file where the timeline is named
    TimelineIsAFolder, // a folder there, which opens but cannot be read
    MissingFonts,      // a font folder named that holds no font
    FileInTheWay,      // the output folder cannot be made: a file stands where its parent should be
    ReadOnlyOutput,    // the output folder is there, but not for the user to write in
    DiskFull,          // the disk fills one byte before the end of the largest file
};

struct Failure {
    const char* name;
    const char* tool; // a name in Generators
    Trouble trouble;
};

const Failure Failures[] = {
    {"timelineMissingTimeline", "timeline", Trouble::MissingTimeline},
    {"timelineTimelineIsAFolder", "timeline", Trouble::TimelineIsAFolder},
    {"timelineFileInTheWay", "timeline", Trouble::FileInTheWay},
    {"timelineReadOnlyOutput", "timeline", Trouble::ReadOnlyOutput},
    {"timelineDiskFull", "timeline", Trouble::DiskFull},
    {"scenegenFileInTheWay", "scenegen", Trouble::FileInTheWay},
    {"scenegenReadOnlyOutput", "scenegen", Trouble::ReadOnlyOutput},
    {"scenegenDiskFull", "scenegen", Trouble::DiskFull},
    {"texturegenMissingFonts", "texturegen", Trouble::MissingFonts},
    {"texturegenFileInTheWay", "texturegen", Trouble::FileInTheWay},
    {"texturegenReadOnlyOutput", "texturegen", Trouble::ReadOnlyOutput},
    {"texturegenDiskFull", "texturegen", Trouble::DiskFull},
    {"musicgenFileInTheWay", "musicgen", Trouble::FileInTheWay},
    {"musicgenReadOnlyOutput", "musicgen", Trouble::ReadOnlyOutput},
    {"musicgenDiskFull", "musicgen", Trouble::DiskFull},
};

void PrintTo(const Failure& f, std::ostream* os) {
    *os << f.name;
}

class GeneratorFailure : public testing::TestWithParam<Failure> {};

} // namespace

// An input or output that the generator cannot open ends it with a message on standard error naming it and a
// status that is neither success nor a signal's, whatever it wrote before.
TEST_P(GeneratorFailure, EndsWithAMessageAndAFailingStatus) {
    const Failure& f = GetParam();
    const Generator& g = *std::find_if(Generators.begin(), Generators.end(), [&](const Generator& each) {
        return std::string(each.name) == f.tool;
    });
    const TestSupport::TemporaryDirectory scratch;
    const fs::path& s = scratch.path();
    fs::path out = s / "out";
    fs::create_directory(out);
    std::vector<std::string> args = g.args;
    std::vector<std::string> before; // what the generator is run under
    fs::path named;                  // what the message must name
    switch (f.trouble) {
    case Trouble::MissingTimeline:
    case Trouble::TimelineIsAFolder:
        named = s / "timeline.txt";
        if (f.trouble == Trouble::TimelineIsAFolder) {
            fs::create_directory(named);
        }
        std::replace(args.begin(), args.end(), std::string(DATA_ROOT "/tools/timeline/timeline.txt"),
                     named.string());
        break;
    case Trouble::MissingFonts:
        named = s / "fonts";
        fs::create_directory(named);
        args.push_back(named.string());
        break;
    case Trouble::FileInTheWay:
        named = s / "file";
        TestSupport::writeBytes(named, "");
        out = named / "out";
        break;
    case Trouble::ReadOnlyOutput:
        named = out;
        // Root, whom no mode stops, runs the generator as nobody.
        fs::permissions(s, fs::perms{0755});
        fs::permissions(out, fs::perms{0555});
        before = {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
        break;
    case Trouble::DiskFull: {
        named = out;
        uintmax_t largest = 0;
        for (const std::string& file : g.files) {
            largest = std::max(largest, fs::file_size(fs::path(DATA_ROOT) / g.committedDir / file));
        }
        before = {"/usr/bin/prlimit", "--fsize=" + std::to_string(largest - 1), "--"};
        break;
    }
    }
    std::replace(args.begin(), args.end(), std::string("@"), out.string());
    // Standard error alone is kept. A write beyond the size limit fails as on a full disk, instead of ending
    // the generator with SIGXFSZ.
    std::vector<std::string> command = {"/bin/sh", "-c", "trap '' XFSZ; exec \"$@\" 2>&1 >/dev/null", "sh"};
    command.insert(command.end(), before.begin(), before.end());
    command.insert(command.end(), args.begin(), args.end());

    TestSupport::ChildProcess tool({command, s.string(), {}, false});
    tool.closeInput();
    const std::optional<int> status = tool.wait(120s);
    ASSERT_TRUE(status.has_value()) << g.name << " did not finish";
    EXPECT_NE(*status, 0) << "success claimed\n" << tool.output();
    EXPECT_LT(*status, 128) << "ended by a signal\n" << tool.output();
    EXPECT_NE(tool.output().find(named.string()), std::string::npos)
        << "no message naming " << named << " on standard error:\n"
        << tool.output();
}

INSTANTIATE_TEST_SUITE_P(Tools, GeneratorFailure, testing::ValuesIn(Failures),
                         [](const testing::TestParamInfo<Failure>& info) {
                             return std::string(info.param.name);
                         });
