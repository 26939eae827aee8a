#include "Files.h"
#include "ScriptRun.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A root holding the tiny project, with a tree beside it that the scripts' functions configure and build.
struct TinyProject {
    TinyProject() {
        fs::create_symlink(fs::path(TINY_PROJECT) / "CMakeLists.txt", root.path / "CMakeLists.txt");
    }

    // Sources the scripts' cmake-tree and calls one of its functions with the tree and `args` after it.
    ScriptResult call(const std::string& function, const std::vector<std::string>& args,
                      std::vector<std::string> environment = {}) const {
        const std::string script = "set -euo pipefail; source \"$1\"; shift; " + function + " \"$@\"";
        std::vector<std::string> command = {
            "bash", "-c", script, "bash", (root.scripts / "cmake-tree").string(), tree.string()};
        command.insert(command.end(), args.begin(), args.end());
        // Those of a make that the suite may run under would reach the tree's make.
        environment.insert(environment.begin(), {"-u", "MAKEFLAGS", "-u", "MAKELEVEL", "-u", "MFLAGS"});
        return runScript(environment, command);
    }

    // The tree configured by hand, as a user may have done, with the generator CMake takes by default.
    void configureByHand(const std::string& buildType) const {
        const ScriptResult made = runScript({}, {"cmake", "-S", root.path.string(), "-B", tree.string(), "-G",
                                                 "Unix Makefiles", "-DCMAKE_BUILD_TYPE=" + buildType});
        ASSERT_EQ(made.status, 0) << made.output;
    }

    std::string cacheEntry(const std::string& name) const {
        std::ifstream cache(tree / "CMakeCache.txt");
        for (std::string line; std::getline(cache, line);) {
            if (line.starts_with(name + ":")) {
                return line.substr(line.find('=') + 1);
            }
        }
        return "(none)";
    }

    const ScriptRoot root;
    const fs::path tree = root.scratch.path() / "tree";
};

enum class Before { Nothing, ConfiguredByHand, FailedConfigure };

struct ConfigureCase {
    const char* name;
    Before before;
    std::vector<std::string> options;
    // What the tree has afterwards, and a line for every configure it has seen, with the option's value.
    const char* generator;
    const char* buildType;
    const char* configures;
};

void PrintTo(const ConfigureCase& c, std::ostream* out) {
    *out << c.name;
}

class CMakeTreeConfigure : public testing::TestWithParam<ConfigureCase> {};

// Every call asks for a Debug build: only a new tree may get it.
TEST_P(CMakeTreeConfigure, GivesANewTreeNinjaAndTheTypeAndAnyTreeTheOptionsGiven) {
    const ConfigureCase& c = GetParam();
    const TinyProject project;
    if (c.before == Before::ConfiguredByHand) {
        ASSERT_NO_FATAL_FAILURE(project.configureByHand("Release"));
    } else if (c.before == Before::FailedConfigure) {
        const ScriptResult failed = project.call("vantor_configure", {"Release"}, {"TINY_FAIL_CONFIGURE=1"});
        EXPECT_NE(failed.status, 0) << "a configure that fails fails its caller\n" << failed.output;
        ASSERT_TRUE(fs::exists(project.tree / "CMakeCache.txt")) << "a failed configure leaves its cache";
    }

    std::vector<std::string> args = {"Debug"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ScriptResult configured = project.call("vantor_configure", args);
    ASSERT_EQ(configured.status, 0) << configured.output;
    EXPECT_EQ(project.cacheEntry("CMAKE_GENERATOR"), c.generator);
    EXPECT_EQ(project.cacheEntry("CMAKE_BUILD_TYPE"), c.buildType);
    EXPECT_EQ(TestSupport::readBytes(project.tree / "configures"), c.configures)
        << "a line for each configure, with the option's value";
}

const ConfigureCase configureCases[] = {
    {"NewTree", Before::Nothing, {"-DTINY_OPTION=ON"}, "Ninja", "Debug", "TINY_OPTION=ON\n"},
    {"TreeConfiguredBeforeGetsTheOptions",
     Before::ConfiguredByHand,
     {"-DTINY_OPTION=ON"},
     "Unix Makefiles",
     "Release",
     "TINY_OPTION=OFF\nTINY_OPTION=ON\n"},
    // Its build tool runs CMake again when the tree needs it.
    {"TreeConfiguredBeforeWithoutOptionsIsNotConfiguredAgain",
     Before::ConfiguredByHand,
     {},
     "Unix Makefiles",
     "Release",
     "TINY_OPTION=OFF\n"},
    // It has a cache but no build system that would run CMake again.
    {"TreeWhoseFirstConfigureFailedIsConfiguredAgain",
     Before::FailedConfigure,
     {},
     "Ninja",
     "Release",
     "TINY_OPTION=OFF\n"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CMakeTreeConfigure, testing::ValuesIn(configureCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct BuildCase {
    const char* name;
    bool parallelLevelSet; // CMAKE_BUILD_PARALLEL_LEVEL, then a number that is not the CPU count
    const char* target;
    const char* other;
};

void PrintTo(const BuildCase& c, std::ostream* out) {
    *out << c.name;
}

class CMakeTreeBuild : public testing::TestWithParam<BuildCase> {};

int cpus() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
}

// On a tree of make's, where the job count shows in the make flags of what it builds: a bare --parallel
// would leave make without a limit.
TEST_P(CMakeTreeBuild, BuildsWhatItIsAskedWithOneJobPerCpuUnlessToldOtherwise) {
    const BuildCase& c = GetParam();
    const TinyProject project;
    ASSERT_NO_FATAL_FAILURE(project.configureByHand("Release"));

    // nproc counts what OpenMP's settings allow as well.
    std::vector<std::string> environment = {
        "-u", "CMAKE_BUILD_PARALLEL_LEVEL", "-u", "OMP_NUM_THREADS", "-u", "OMP_THREAD_LIMIT"};
    const int jobs = c.parallelLevelSet ? cpus() + 2 : cpus();
    if (c.parallelLevelSet) {
        environment.push_back("CMAKE_BUILD_PARALLEL_LEVEL=" + std::to_string(jobs));
    }
    const ScriptResult built = project.call("vantor_build", {"--target", c.target}, environment);
    ASSERT_EQ(built.status, 0) << built.output;

    std::istringstream flags(TestSupport::readBytes(project.tree / (std::string(c.target) + ".made")));
    std::vector<std::string> jobFlags;
    for (std::string flag; flags >> flag;) {
        if (flag.starts_with("-j")) {
            jobFlags.push_back(flag);
        }
    }
    EXPECT_EQ(jobFlags, std::vector<std::string>{"-j" + std::to_string(jobs)}) << built.output;
    EXPECT_FALSE(fs::exists(project.tree / (std::string(c.other) + ".made")))
        << "built what it was not asked";
}

const BuildCase buildCases[] = {
    {"OneJobPerCpu", false, "first", "second"},
    {"JobsAsCMakeBuildParallelLevelSays", true, "second", "first"},
};

INSTANTIATE_TEST_SUITE_P(Cases, CMakeTreeBuild, testing::ValuesIn(buildCases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
