#include "ChildProcess.h"
#include "DemoData.h"
#include "Files.h"
#include "Processes.h"
#include "TemporaryDirectory.h"
#include "XWindows.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

extern char** environ;

using namespace std::chrono_literals;
using TestSupport::ChildProcess;
using TestSupport::describe;
using TestSupport::environmentOf;
using TestSupport::Process;
using TestSupport::processes;
namespace fs = std::filesystem;

namespace {

// Each file of a tree with what a build or a configure changes when it writes it: modification time, size
// and inode.
using TreeState = std::map<std::string, std::tuple<time_t, long, off_t, ino_t>>;

// Left out is ninja's log, to which its check of the globbed folders adds a line on every build.
TreeState stateOf(const fs::path& tree) {
    TreeState state;
    std::error_code error;
    fs::recursive_directory_iterator it(tree, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const std::string relative = it->path().lexically_relative(tree).string();
        struct stat file {};
        if (relative == ".ninja_log" || lstat(it->path().c_str(), &file) != 0 || S_ISDIR(file.st_mode)) {
            continue;
        }
        state[relative] = {file.st_mtim.tv_sec, file.st_mtim.tv_nsec, file.st_size, file.st_ino};
    }
    EXPECT_FALSE(error) << tree << ": " << error.message();
    return state;
}

std::string changesBetween(const TreeState& before, const TreeState& after) {
    std::string changes;
    for (const auto& [path, file] : before) {
        const auto now = after.find(path);
        changes += now == after.end()    ? "removed " + path + "\n"
                   : now->second != file ? "rewritten " + path + "\n"
                                         : "";
    }
    for (const auto& [path, file] : after) {
        changes += before.contains(path) ? "" : "added " + path + "\n";
    }
    return changes;
}

// A repository root of the test's own, from which scripts/run configures and builds: links to every entry of
// the real root but its hidden ones and its build trees, and the demo's data and track files, linked one by
// one as the demo's tests have them. Away from the real root, a scripts/run that ignored VANTOR_BUILD_DIR
// would look for this root's build/, where there is none.
struct OwnRoot {
    OwnRoot() {
        for (const fs::directory_entry& entry : fs::directory_iterator(DEMO_WORKING_DIRECTORY)) {
            const fs::path own = path / entry.path().filename();
            if (!entry.path().filename().string().starts_with(".") && !fs::exists(fs::symlink_status(own)) &&
                !fs::exists(entry.path() / "CMakeCache.txt")) {
                fs::create_symlink(entry.path(), own);
            }
        }
    }

    const DemoData data{std::vector<std::string>{}};
    const fs::path& path = data.root;
};

// apt-get and apt first on the path, each noting that it was called and failing, so that setup installs
// nothing on the machine the suite runs on.
struct NoInstalling {
    NoInstalling() {
        for (const char* name : {"apt-get", "apt"}) {
            TestSupport::writeBytes(bin / name,
                                    "#!/bin/sh\necho \"$0 $*\" >>'" + calls.string() + "'\nexit 1\n");
            fs::permissions(bin / name, fs::perms::owner_all);
        }
    }

    std::string path() const { return "PATH=" + bin.string() + ":" + std::getenv("PATH"); }

    const TestSupport::TemporaryDirectory scratch;
    const fs::path bin = scratch.path();
    const fs::path calls = scratch.path() / "calls";
};

// env's arguments that take the Vulkan settings of the test's environment away, the driver files excepted:
// the layers are then vulkan-env's to find, and llvmpipe stays the only driver.
std::vector<std::string> withoutVulkanLayerSettings() {
    std::vector<std::string> args;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string assignment = *entry;
        const std::string name = assignment.substr(0, assignment.find('='));
        if (name.starts_with("VK_") && name != "VK_DRIVER_FILES") {
            args.insert(args.end(), {"-u", name});
        }
    }
    return args;
}

// The audio library's test build adds a line to the reads file for every music position read, which the
// demo makes once per frame. With three swapchain images the fourth frame's acquire waits for the first
// frame's present, so the fifth read comes once the first frame is shown.
constexpr long readsAfterTheFirstFrame = 5;

bool showsAFrame(ChildProcess& run, const fs::path& reads, std::chrono::seconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = TestSupport::readBytes(reads);
        if (std::count(text.begin(), text.end(), '\n') >= readsAfterTheFirstFrame) {
            return true;
        }
        // A short wait for output or the end, whichever comes first.
        if (run.wait(50ms)) {
            return false;
        }
    }
    return false;
}

// Presses Escape in the demo's window, on the X server the demo is on, until the run ends; its exit status,
// none when it does not end. A server of xvfb-run's admits only holders of its cookie, so this process takes
// its authority file for its own connections meanwhile. The key is pressed again only after a while, not in
// the middle of a shutdown that takes long under load.
std::optional<int> pressEscapeUntilItEnds(ChildProcess& run, pid_t demo, const std::string& display,
                                          const std::string& authority) {
    const char* own = std::getenv("XAUTHORITY");
    const std::optional<std::string> ownAuthority = own ? std::optional<std::string>(own) : std::nullopt;
    if (!authority.empty()) {
        setenv("XAUTHORITY", authority.c_str(), 1);
    }
    std::optional<int> status;
    for (int attempt = 0; attempt < 12 && !status; ++attempt) {
        TestSupport::sendKey(demo, TestSupport::escapeKey, display);
        status = run.wait(5s);
    }
    if (ownAuthority) {
        setenv("XAUTHORITY", ownAuthority->c_str(), 1);
    } else {
        unsetenv("XAUTHORITY");
    }
    return status;
}

// What is left of a run that has ended, once this process, a subreaper, has reaped what came to it: the
// processes of the run's group and any other descendant of this process. Asked until none is left; what is
// left after a minute is killed, so that a failing test leaves nothing either.
std::string leftOf(pid_t group) {
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    std::string left;
    for (;;) {
        int status = 0;
        pid_t reaped = 0;
        while ((reaped = waitpid(-1, &status, WNOHANG)) > 0) {
        }
        const bool noChildren = reaped < 0 && errno == ECHILD;
        if (noChildren && kill(-group, 0) != 0 && errno == ESRCH) {
            return left;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now > deadline + 60s) {
            return left + "something that does not end\n";
        }
        if (now > deadline) {
            // A descendant whose parent is killed comes to this process in a later round.
            for (const Process& process : processes()) {
                if (process.group == group || process.parent == getpid()) {
                    const std::string name = describe(process.pid) + "\n";
                    left += left.find(name) == std::string::npos ? name : "";
                    kill(process.pid, SIGKILL);
                }
            }
        }
        std::this_thread::sleep_for(20ms);
    }
}

// Ends a run that a failure cut short, asked first with a signal that Xvfb takes to remove its lock file.
// The group's leader is asked only when it is alone: xvfb-run removes its folder when what it runs has
// ended, not when it is ended itself.
struct EndOnFailure {
    ~EndOnFailure() {
        if (run == nullptr) {
            return;
        }
        bool others = false;
        for (const Process& process : processes()) {
            if (process.group == run->pid() && process.pid != run->pid()) {
                others = kill(process.pid, SIGTERM) == 0 || others;
            }
        }
        if (!others) {
            kill(run->pid(), SIGTERM);
        }
        leftOf(run->pid());
    }
    const ChildProcess* run = nullptr;
};

// The programs and libraries under `folder` of a tree, one a line.
std::string builtUnder(const fs::path& tree, const fs::path& folder) {
    std::string built;
    std::error_code error;
    fs::recursive_directory_iterator it(tree / folder, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        const fs::path& file = it->path();
        if (it->is_regular_file() &&
            (file.extension() == ".a" || file.extension() == ".so" ||
             (it->status().permissions() & fs::perms::owner_exec) != fs::perms::none)) {
            built += file.lexically_relative(tree).string() + "\n";
        }
    }
    return built;
}

// scripts/run, started from `workingDirectory` with the build tree named relative to there, brings the demo
// of that tree up to its first frame within `bound`: on the test's display, or without one on a virtual X
// server of its own, which goes with the demo when the demo is quit. The Vulkan layer settings the tests run
// with are taken away, so that vulkan-env must find the layer this machine needs, beside the user's own
// `userLayers` where given; setup installs nothing.
void runToTheFirstFrameAndQuit(const OwnRoot& root, const NoInstalling& noInstalling, const fs::path& tree,
                               const fs::path& workingDirectory, const std::string& buildDirectory,
                               bool display, const std::string& userLayers, std::chrono::seconds bound) {
    const char* testDisplay = std::getenv("DISPLAY");
    const TestSupport::TemporaryDirectory scratch;
    const fs::path reads = scratch.path() / "reads";
    ChildProcess::Options options;
    options.args = {"/usr/bin/env"};
    if (!display) {
        options.args.insert(options.args.end(), {"-u", "DISPLAY"});
    }
    const std::vector<std::string> unset = withoutVulkanLayerSettings();
    options.args.insert(options.args.end(), unset.begin(), unset.end());
    if (!userLayers.empty()) {
        options.args.push_back("VK_INSTANCE_LAYERS=" + userLayers);
    }
    options.args.insert(options.args.end(), {(root.path / "scripts/run").string(), "360p"});
    options.workingDirectory = workingDirectory;
    // A build beside the rest of the suite takes about the share of the machine a test does.
    options.extraEnvironment = {"VANTOR_BUILD_DIR=" + buildDirectory, noInstalling.path(),
                                "CMAKE_BUILD_PARALLEL_LEVEL=2",
                                std::string("LD_LIBRARY_PATH=") + VANTOR_AUDIO_CONTROL_DIR,
                                "VANTOR_AUDIO_READS_FILE=" + reads.string()};
    options.mergeStderr = true;
    options.ownProcessGroup = true;
    ChildProcess run(options);
    EndOnFailure ending{&run};
    run.closeInput();

    const bool shown = showsAFrame(run, reads, bound);
    EXPECT_EQ(TestSupport::readBytes(noInstalling.calls), "") << run.output();
    ASSERT_TRUE(shown) << "no frame of the tree's demo\n" << run.output();
    const fs::path binary = fs::weakly_canonical(tree / "demo/demo");
    const std::vector<Process> all = processes();
    const auto demo = std::find_if(all.begin(), all.end(), [&](const Process& process) {
        std::error_code error;
        return process.group == run.pid() &&
               fs::read_symlink("/proc/" + std::to_string(process.pid) + "/exe", error) == binary;
    });
    ASSERT_NE(demo, all.end()) << "no demo of " << tree << " in the run\n" << run.output();
    std::error_code error;
    EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(demo->pid) + "/cwd", error),
              fs::canonical(root.path))
        << "the demo runs from the repository root";
    const std::string demoDisplay = environmentOf(demo->pid, "DISPLAY");
    const std::string authority = environmentOf(demo->pid, "XAUTHORITY");
    const std::string layers = environmentOf(demo->pid, "VK_INSTANCE_LAYERS");
    EXPECT_TRUE(layers.starts_with(userLayers)) << "the user's layers " << userLayers << " became " << layers;
    if (display) {
        EXPECT_EQ(demoDisplay, testDisplay);
    } else {
        EXPECT_NE(demoDisplay, "");
        EXPECT_NE(demoDisplay, testDisplay);
    }
    // The server of a run without a display, to look for what it leaves.
    const auto server = std::find_if(all.begin(), all.end(), [&](const Process& process) {
        return process.group == run.pid() && describe(process.pid).ends_with(" Xvfb");
    });

    ASSERT_EQ(pressEscapeUntilItEnds(run, demo->pid, demoDisplay, authority), 0) << run.output();
    EXPECT_NE(run.output().find("Shutdown...\nExit.\n"), std::string::npos) << run.output();
    EXPECT_EQ(run.output().find("Validation"), std::string::npos) << run.output();
    ending.run = nullptr;
    EXPECT_EQ(leftOf(run.pid()), "");
    if (!display) {
        ASSERT_NE(server, all.end()) << "no virtual X server in the run";
        EXPECT_FALSE(fs::exists(fs::path(authority).parent_path())) << authority;
        // Another server may have taken the number since; a lock left behind still names this one.
        const std::string number = demoDisplay.substr(1, demoDisplay.find('.') - 1);
        std::istringstream lock(TestSupport::readBytes("/tmp/.X" + number + "-lock"));
        pid_t owner = 0;
        EXPECT_FALSE(lock >> owner && owner == server->pid) << "the lock of display " << number << " is left";
    }
}

// The first scripts/run on a fresh clone: a tree of the test's own that does not exist yet, where it builds
// what the demo needs and not the test programs (nor the audio library's test build), the compatibility
// layer included where this machine needs it beside a layer the user asked for. A later run on that tree
// finds nothing to build and configures nothing. The build shares the machine with the rest of the suite,
// hence the long bound for its first frame.
TEST(DemoRunScript, BuildsTheDemoInANewTreeAndRunsItWithAndWithoutADisplayChangingNothingAfter) {
    const char* testDisplay = std::getenv("DISPLAY");
    ASSERT_TRUE(testDisplay != nullptr && *testDisplay != '\0') << "the test runs on an X server";
    // What the run leaves when it ends comes to this process, to be reaped and seen.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0) << std::strerror(errno);

    const OwnRoot root;
    const NoInstalling noInstalling;
    const TestSupport::TemporaryDirectory scratch;
    const fs::path tree = scratch.path() / "tree";
    {
        SCOPED_TRACE("a new tree, without a display, the validation layer asked for");
        ASSERT_NO_FATAL_FAILURE(runToTheFirstFrameAndQuit(root, noInstalling, tree, scratch.path(), "tree",
                                                          false, "VK_LAYER_KHRONOS_validation", 900s));
    }
    EXPECT_EQ(builtUnder(tree, "tests") + builtUnder(tree, "audio/control"), "")
        << "test programs built for the demo";

    const TreeState built = stateOf(tree);
    {
        SCOPED_TRACE("the built tree, with the test's display");
        ASSERT_NO_FATAL_FAILURE(
            runToTheFirstFrameAndQuit(root, noInstalling, tree, tree / "demo", "..", true, "", 300s));
    }
    EXPECT_EQ(changesBetween(built, stateOf(tree)), "");
}

} // namespace
