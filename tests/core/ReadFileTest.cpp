#include "utils/Utilities.h"

#include "BoundedChild.h"
#include "Files.h"
#include "TemporaryDirectory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace {

class ReadFile : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& content) {
        const std::filesystem::path path = dir / name;
        TestSupport::writeBytes(path, content);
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

TEST_F(ReadFile, FollowsASymlinkToARegularFile) {
    const std::filesystem::path link = dir / "link.glsl";
    std::filesystem::create_symlink(write("target.glsl", "void main() {}\n"), link);
    std::string out;
    readFile(link.string(), out);
    EXPECT_EQ(out, "void main() {}\n");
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

// Attributes of the loopback device in sysfs are regular files that claim a length of a page: a file that
// reads short of its length every time, with no race to arrange.
const std::string loopback = "/sys/class/net/lo/";

TEST_F(ReadFile, FileEndingBeforeItsLengthGivesWhatItHeld) {
    struct stat info {};
    if (stat((loopback + "address").c_str(), &info) != 0) {
        GTEST_SKIP() << "no sysfs with a loopback device here";
    }
    ASSERT_GT(info.st_size, 18) << "the file must claim more than it holds";
    std::string out;
    readFile(loopback + "address", out);
    // Loopback has no hardware address: six zero bytes.
    EXPECT_EQ(out, "00:00:00:00:00:00\n");
}

// What is wrong with reading `path`, which must be refused like a missing file; nothing when it is.
std::string refusalProblem(const std::string& path) {
    std::string out = "untouched";
    try {
        readFile(path, out);
        return "no exception; read " + std::to_string(out.size()) + " bytes";
    } catch (const std::runtime_error& error) {
        if (std::string(error.what()) == "failed to open file!" && out == "untouched") {
            return "";
        }
        return "std::runtime_error \"" + std::string(error.what()) + "\", out now " +
               std::to_string(out.size()) + " bytes";
    } catch (const std::exception& error) {
        return "other exception: " + std::string(error.what());
    }
}

TEST_F(ReadFile, PathThatIsNoRegularFileIsRefusedLikeAMissingOne) {
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_directory_symlink(dir / "folder", dir / "folder-link");
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    const std::string cases[] = {
        (dir / "folder").string(),      // opens on ext4, and reports a length of 2^63 - 1
        (dir / "folder-link").string(), // the link is followed, and leads to a directory
        (dir / "fifo").string(),        // opening it for reading waits for a writer that never comes
        "/dev/zero",                    // a device that never ends
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        // A read that blocks or never ends fails the case instead of hanging the suite.
        EXPECT_IN_BOUNDED_CHILD(60, refusalProblem(path));
    }
}

TEST_F(ReadFile, FailedReadIsRefusedLikeAMissingFile) {
    // Loopback has no link speed: the attribute opens, and reading it fails.
    const std::string speed = loopback + "speed";
    const int probe = open(speed.c_str(), O_RDONLY);
    if (probe < 0) {
        GTEST_SKIP() << "no sysfs with a loopback device here";
    }
    char byte = 0;
    const ssize_t n = read(probe, &byte, 1);
    close(probe);
    ASSERT_LT(n, 0) << "reading " << speed << " must fail";
    EXPECT_EQ(refusalProblem(speed), "");
}

} // namespace
