#include "Files.h"
#include "ScriptRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The programs that scripts/build and scripts/test hand their work to, first on the path: cmake, ctest and
// the tree's sanitized sync tests note which tree each call configures, builds, runs or tests, as an
// absolute path, with the cache settings a configure is given in their order (quoted where a value holds a
// space), and do nothing else (but make a tree's folder, as a configure would); xvfb-run runs its program
// without a server, dpkg-query finds every package installed, and vulkaninfo finds no device.
struct StandIns {
    StandIns() {
        fs::create_directories(bin);
        const fs::path syncTests = root.path / "build-sanitize/tests/sync/sync_tests";
        fs::create_directories(syncTests.parent_path());
        const struct {
            fs::path path;
            std::string text; // CALLS stands for the file of notes
        } programs[] = {
            {bin / "cmake", R"sh(#!/bin/sh
if [ "$1" = --build ]; then
    tree=$2
    while [ $# -gt 0 ] && [ "$1" != --target ]; do shift; done
    [ $# -gt 0 ] && shift
    echo "build $(realpath -m "$tree")${*:+ $*}" >>CALLS
    exit 0
fi
tree= settings=
while [ $# -gt 0 ]; do
    case $1 in
    -B) tree=$2; shift ;;
    -D*' '*) settings="$settings '$1'" ;;
    -D*) settings="$settings $1" ;;
    esac
    shift
done
mkdir -p "$tree"
echo "configure $(realpath -m "$tree")$settings" >>CALLS
)sh"},
            {bin / "ctest", R"sh(#!/bin/sh
tree=$PWD
while [ $# -gt 0 ]; do [ "$1" = --test-dir ] && tree=$2; shift; done
echo "test $(realpath -m "$tree")" >>CALLS
)sh"},
            {syncTests, "#!/bin/sh\necho \"run $0\" >>CALLS\n"},
            {bin / "xvfb-run", R"sh(#!/bin/sh
while [ $# -gt 0 ]; do
    case $1 in -a) shift ;; -s) shift 2 ;; *) break ;; esac
done
exec "$@"
)sh"},
            {bin / "dpkg-query", R"sh(#!/bin/sh
for word; do case $word in -*) ;; *) echo "installed $word" ;; esac; done
)sh"},
            {bin / "apt-get", "#!/bin/sh\necho \"apt-get $*\" >>CALLS\nexit 1\n"},
            {bin / "vulkaninfo", "#!/bin/sh\nexit 1\n"},
        };
        for (const auto& [path, text] : programs) {
            std::string program = text;
            for (size_t at; (at = program.find("CALLS")) != std::string::npos;) {
                program.replace(at, 5, "'" + calls.string() + "'");
            }
            writeProgram(path, program);
        }
    }

    const ScriptRoot root;
    const fs::path bin = root.scratch.path() / "bin";
    const fs::path calls = root.scratch.path() / "calls";
    const fs::path elsewhere = root.scratch.path() / "elsewhere";
};

// Each script works on the tree VANTOR_BUILD_DIR names, a relative one taken from the folder the script was
// started in, or else on the root's build/; scripts/test configures it with the data generators on, whose
// tests are otherwise never built, and builds and tests the sanitized sync library and teardown tests in the
// root's build-sanitize/ besides.
TEST(BuildScripts, ConfigureBuildAndTestTheTreeTheUserNames) {
    // What scripts/test does in the sanitized tree between the main tree's build and its tests.
    const std::vector<std::string> sanitized = {
        "configure ROOT/build-sanitize -DCMAKE_BUILD_TYPE=Debug -DVANTOR_SYNC_VALIDATION=OFF "
        "'-DCMAKE_CXX_FLAGS=-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer'",
        "build ROOT/build-sanitize sync_tests demo_teardown_tests",
        "run ROOT/build-sanitize/tests/sync/sync_tests"};
    const struct {
        const char* what;
        const char* script;
        const char* buildDirectory;     // empty: unset
        bool fromElsewhere;             // started outside the root, else from the root
        std::vector<std::string> calls; // with ROOT for the root and ELSEWHERE for the other folder
    } cases[] = {
        {"build, no tree named",
         "build",
         "",
         false,
         {"configure ROOT/build -DCMAKE_BUILD_TYPE=RelWithDebInfo", "build ROOT/build"}},
        {"build, no tree named, from elsewhere",
         "build",
         "",
         true,
         {"configure ROOT/build -DCMAKE_BUILD_TYPE=RelWithDebInfo", "build ROOT/build"}},
        {"build, a relative tree from elsewhere",
         "build",
         "trees/one",
         true,
         {"configure ELSEWHERE/trees/one -DCMAKE_BUILD_TYPE=RelWithDebInfo", "build ELSEWHERE/trees/one"}},
        {"test, no tree named, from elsewhere",
         "test",
         "",
         true,
         {"configure ROOT/build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_BUILD_TOOLS=ON",
          "build ROOT/build", sanitized[0], sanitized[1], sanitized[2], "test ROOT/build",
          "test ROOT/build-sanitize"}},
        {"test, a relative tree from elsewhere",
         "test",
         "trees/one",
         true,
         {"configure ELSEWHERE/trees/one -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTOR_BUILD_TOOLS=ON",
          "build ELSEWHERE/trees/one", sanitized[0], sanitized[1], sanitized[2], "test ELSEWHERE/trees/one",
          "test ROOT/build-sanitize"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StandIns standIns;
        fs::create_directories(standIns.elsewhere);
        std::vector<std::string> environment = {"-u", "VANTOR_BUILD_DIR",
                                                "PATH=" + standIns.bin.string() + ":" + std::getenv("PATH")};
        if (*c.buildDirectory != '\0') {
            environment.push_back(std::string("VANTOR_BUILD_DIR=") + c.buildDirectory);
        }
        const ScriptResult run = runScript(environment, {(standIns.root.scripts / c.script).string()},
                                           c.fromElsewhere ? standIns.elsewhere : standIns.root.path);
        ASSERT_EQ(run.status, 0) << run.output;

        std::string expected;
        for (const std::string& call : c.calls) {
            expected += call + "\n";
        }
        for (const auto& [word, folder] : {std::pair{"ROOT", fs::canonical(standIns.root.path)},
                                           {"ELSEWHERE", fs::canonical(standIns.elsewhere)}}) {
            for (size_t at; (at = expected.find(word)) != std::string::npos;) {
                expected.replace(at, std::string(word).size(), folder.string());
            }
        }
        EXPECT_EQ(TestSupport::readBytes(standIns.calls), expected) << run.output;
    }
}

} // namespace
