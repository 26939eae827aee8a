#pragma once

#include "Files.h"
#include "ScratchDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

// Track files are read from and written to the working directory, so every test runs in a fresh
// temporary one and never touches the source tree.
class TempWorkDir : public ::testing::Test {
protected:
    static void writeFile(const std::string& name, const std::vector<unsigned char>& bytes) {
        TestSupport::writeBytes(name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
    static std::vector<unsigned char> readFile(const std::string& name) {
        const std::string bytes = TestSupport::readBytes(name);
        return {bytes.begin(), bytes.end()};
    }
    std::set<std::string> filesHere() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            names.insert(entry.path().filename().string());
        return names;
    }

    const TestSupport::ScratchDirectory scratch;
    const std::filesystem::path dir = scratch.path();
};
