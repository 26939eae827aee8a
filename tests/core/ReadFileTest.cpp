#include "utils/Utilities.h"

#include "TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

class ReadFile : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& content) {
        std::filesystem::path path = dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    TestSupport::TemporaryDirectory temporary;
    const std::filesystem::path& dir = temporary.path();
};

TEST_F(ReadFile, KeepsNulBytesAndTheFileSize) {
    const std::string content("a\0b\0\0c", 6);
    std::string out;
    readFile(write("nul.bin", content), out);
    EXPECT_EQ(out.size(), 6u);
    EXPECT_EQ(out, content);
}

TEST_F(ReadFile, ReplacesPreviousContent) {
    std::string out = "previous content that is longer";
    readFile(write("short.txt", "new"), out);
    EXPECT_EQ(out, "new");
}

TEST_F(ReadFile, EmptyFileGivesEmptyOutput) {
    std::string out = "old";
    readFile(write("empty.txt", ""), out);
    EXPECT_TRUE(out.empty());
}

TEST_F(ReadFile, MissingFileThrowsAndLeavesOutputAlone) {
    std::string out = "untouched";
    try {
        readFile((dir / "missing.glsl").string(), out);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "failed to open file!");
    }
    EXPECT_EQ(out, "untouched");
}

} // namespace
