#include "Files.h"
#include "ScriptRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// scripts/setup against a package database of the test's own: first on the path, dpkg-query notes each call
// and asks the real one about that database, and apt-get notes each call and installs nothing.
struct OwnPackageDatabase {
    OwnPackageDatabase() {
        fs::create_directories(database);
        fs::create_directories(bin);
        have({});
        writeProgram(bin / "dpkg-query", "#!/bin/sh\necho >>'" + queries.string() + "'\nPATH='" +
                                             std::getenv("PATH") + "' exec dpkg-query --admindir='" +
                                             database.string() + "' \"$@\"\n");
        writeProgram(bin / "apt-get", "#!/bin/sh\necho \"$*\" >>'" + aptCalls.string() + "'\n");
    }

    // Makes the database hold these packages with these states ("install ok installed" and the like).
    void have(const std::vector<std::pair<std::string, std::string>>& packages) const {
        std::string status;
        for (const auto& [name, state] : packages) {
            status += "Package: " + name + "\nStatus: " + state +
                      "\nMaintainer: nobody\nArchitecture: amd64\nVersion: 1\nDescription: a package\n\n";
        }
        TestSupport::writeBytes(database / "status", status);
    }

    ScriptResult setup() const {
        fs::remove(queries);
        fs::remove(aptCalls);
        return runScript({"PATH=" + bin.string() + ":" + std::getenv("PATH")},
                         {(fs::path(SCRIPTS_DIRECTORY) / "setup").string()});
    }

    long queryCount() const {
        const std::string text = TestSupport::readBytes(queries);
        return std::count(text.begin(), text.end(), '\n');
    }

    std::string apt() const { return TestSupport::readBytes(aptCalls); }

    const TestSupport::TemporaryDirectory scratch;
    const fs::path database = scratch.path() / "database";
    const fs::path bin = scratch.path() / "bin";
    const fs::path queries = scratch.path() / "queries";
    const fs::path aptCalls = scratch.path() / "apt-get";
};

// apt-get's calls for installing packages, up to their names.
const std::string installCalls = "update -qq\ninstall -y -qq";

std::string installing(const std::vector<std::string>& packages) {
    std::string line = installCalls;
    for (const std::string& package : packages) {
        line += " " + package;
    }
    return line + "\n";
}

// What setup names is learnt from a database that knows none of it: it must install all of it. Then each
// state a package can be in, with every other package installed: a package the database has never heard
// of, one removed with its configuration kept and one whose configuration broke off must be installed,
// a held one is installed already. Each run asks the database once.
TEST(Setup, InstallsWhatOneQueryOfThePackageDatabaseDoesNotFindInstalled) {
    const OwnPackageDatabase packages;
    const ScriptResult fromNothing = packages.setup();
    ASSERT_EQ(fromNothing.status, 0) << fromNothing.output;
    EXPECT_EQ(packages.queryCount(), 1);
    const std::string calls = packages.apt();
    ASSERT_TRUE(calls.starts_with(installCalls)) << calls;
    std::istringstream words(calls.substr(installCalls.size()));
    const std::vector<std::string> named{std::istream_iterator<std::string>(words), {}};
    ASSERT_GE(named.size(), 4u) << calls;
    EXPECT_EQ(calls, installing(named));

    const struct {
        const char* what;
        std::vector<std::pair<size_t, const char*>> states; // of named packages; "" to leave one out
        std::vector<size_t> installed;                      // the named packages to be installed
    } cases[] = {
        {"everything installed", {}, {}},
        {"one of each state",
         {{0, ""},
          {1, "deinstall ok config-files"},
          {2, "install ok half-configured"},
          {named.size() - 1, "hold ok installed"}},
         {0, 1, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<std::string, std::string>> database;
        for (size_t i = 0; i < named.size(); ++i) {
            const auto own = std::find_if(c.states.begin(), c.states.end(),
                                          [&](const auto& state) { return state.first == i; });
            const std::string state = own == c.states.end() ? "install ok installed" : own->second;
            if (!state.empty()) {
                database.emplace_back(named[i], state);
            }
        }
        packages.have(database);
        std::vector<std::string> expected;
        for (const size_t i : c.installed) {
            expected.push_back(named[i]);
        }

        const ScriptResult run = packages.setup();
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(packages.queryCount(), 1);
        EXPECT_EQ(packages.apt(), expected.empty() ? "" : installing(expected)) << run.output;
    }
}

} // namespace
