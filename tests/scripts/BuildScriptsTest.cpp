#include "Files.h"
#include "ScriptRun.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The programs that scripts/build, scripts/test and scripts/run hand their work to, first on the path:
// cmake, ctest, the tree's sanitized sync tests and the root's demo note which tree each call configures,
// builds, runs or tests, as an absolute path, with the cache settings a configure is given in their order
// (quoted where a value holds a space) and the folder and arguments the demo is run with, and do nothing else
// (but make a tree's folder, as a configure would); xvfb-run runs its program without a server, dpkg-query
// finds every package installed, and vulkaninfo lists a device for each entry of `devicesOffering`, with the
// extension the compatibility layer stands in for where that says so, or fails where none are given.
struct StandIns {
    explicit StandIns(const std::vector<bool>& devicesOffering = {}) {
        fs::create_directories(bin);
        fs::create_directories(elsewhere);
        const fs::path syncTests = root.path / "build-sanitize/tests/sync/sync_tests";
        const fs::path demo = root.path / "build/demo/demo";
        for (const fs::path& program : {syncTests, demo}) {
            fs::create_directories(program.parent_path());
        }
        const fs::path vulkaninfoText = root.scratch.path() / "vulkaninfo.txt";
        TestSupport::writeBytes(vulkaninfoText, vulkanInfo(devicesOffering));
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
            {demo, R"sh(#!/bin/sh
{ printf 'run %s in %s:' "$0" "$(pwd -P)"; for word; do printf ' [%s]' "$word"; done; echo; } >>CALLS
)sh"},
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
            {bin / "vulkaninfo", devicesOffering.empty()
                                     ? "#!/bin/sh\nexit 1\n"
                                     : "#!/bin/sh\ncat '" + vulkaninfoText.string() + "'\n"},
        };
        for (const auto& [path, text] : programs) {
            std::string program = text;
            for (size_t at; (at = program.find("CALLS")) != std::string::npos;) {
                program.replace(at, 5, "'" + calls.string() + "'");
            }
            writeProgram(path, program);
        }
    }

    // The stand-ins first on the path, and no tree named.
    std::vector<std::string> environment() const {
        return {"-u", "VANTOR_BUILD_DIR", "PATH=" + bin.string() + ":" + std::getenv("PATH")};
    }

    // The notes of `calls`, in which ROOT stands for the root and ELSEWHERE for the other folder.
    std::string notesOf(const std::vector<std::string>& calls) const {
        std::string lines;
        for (const std::string& call : calls) {
            lines += call + "\n";
        }
        for (const auto& [word, folder] :
             {std::pair{"ROOT", fs::canonical(root.path)}, {"ELSEWHERE", fs::canonical(elsewhere)}}) {
            for (size_t at; (at = lines.find(word)) != std::string::npos;) {
                lines.replace(at, std::string(word).size(), folder.string());
            }
        }
        return lines;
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
        std::vector<std::string> environment = standIns.environment();
        if (*c.buildDirectory != '\0') {
            environment.push_back(std::string("VANTOR_BUILD_DIR=") + c.buildDirectory);
        }
        const ScriptResult run = runScript(environment, {(standIns.root.scripts / c.script).string()},
                                           c.fromElsewhere ? standIns.elsewhere : standIns.root.path);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(TestSupport::readBytes(standIns.calls), standIns.notesOf(c.calls)) << run.output;
    }
}

// scripts/run builds the compatibility layer besides the demo exactly where the layers the loader is given,
// the user's and any vulkan-env adds, name it, wherever it stands among them; then it runs the demo from the
// root with the arguments it was given.
TEST(BuildScripts, RunBuildsTheCompatibilityLayerWhereTheLoaderIsGivenIt) {
    const struct {
        const char* what;
        const char* layers;  // the user's VK_INSTANCE_LAYERS; empty: unset
        bool deviceOffering; // whether the one device has the extension itself
        bool layerBuilt;
    } cases[] = {
        {"the layer alone", "VK_LAYER_VANTOR_non_semantic_info", true, true},
        {"the layer first", "VK_LAYER_VANTOR_non_semantic_info:VK_LAYER_KHRONOS_validation", true, true},
        {"the layer in the middle",
         "VK_LAYER_MESA_device_select:VK_LAYER_VANTOR_non_semantic_info:VK_LAYER_KHRONOS_validation", true,
         true},
        {"the layer last", "VK_LAYER_KHRONOS_validation:VK_LAYER_VANTOR_non_semantic_info", true, true},
        {"no layers, the device lacking the extension", "", false, true},
        {"another layer, the device lacking the extension", "VK_LAYER_KHRONOS_validation", false, true},
        {"another layer, the device offering the extension", "VK_LAYER_KHRONOS_validation", true, false},
        {"a longer name ending in the layer's", "XVK_LAYER_VANTOR_non_semantic_info", true, false},
        {"a longer name beginning with the layer's", "VK_LAYER_VANTOR_non_semantic_info_more", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const StandIns standIns({c.deviceOffering});
        // Without a display, so that the demo runs through the xvfb-run stand-in.
        std::vector<std::string> environment = withoutVulkanSettings();
        environment.insert(environment.end(), {"-u", "DISPLAY"});
        for (const std::string& setting : standIns.environment()) {
            environment.push_back(setting);
        }
        if (*c.layers != '\0') {
            environment.push_back(std::string("VK_INSTANCE_LAYERS=") + c.layers);
        }
        const ScriptResult run =
            runScript(environment, {(standIns.root.scripts / "run").string(), "fullscreen", "Virtual 1"},
                      standIns.elsewhere);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(TestSupport::readBytes(standIns.calls),
                  standIns.notesOf({"configure ROOT/build -DCMAKE_BUILD_TYPE=RelWithDebInfo",
                                    c.layerBuilt ? "build ROOT/build demo VkLayer_vantor_non_semantic_info"
                                                 : "build ROOT/build demo",
                                    "run ROOT/build/demo/demo in ROOT: [fullscreen] [Virtual 1]"}))
            << run.output;
    }
}

} // namespace
