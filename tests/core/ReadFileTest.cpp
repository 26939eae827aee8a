#include "utils/Utilities.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace {

class ReadFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("vantor-readfile-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string write(const std::string& name, const std::string& content) {
        std::filesystem::path path = dir / name;
        std::ofstream(path, std::ios::binary) << content;
        return path.string();
    }

    std::filesystem::path dir;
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
