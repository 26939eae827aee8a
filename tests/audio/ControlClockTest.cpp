/*
 * Checks an audio layer whose channel position comes from a clock file instead of from playback.
 * Before BASS_Init, the fixture points two environment variables at files in a temporary folder,
 * then opens a prescanned MP3 tone. One test writes a series of contents to the clock file and
 * reads the position back. The other checks that each position read adds its count and the seconds
 * it returned to the reads file, and that freeing the library leaves only the last such line
 * there.
 */
#include "Files.h"
#include "Mp3Files.h"

#include "bass.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

using namespace AudioTest;

namespace {

class ControlClock : public ::testing::Test {
protected:
    void SetUp() override {
        // Both variables are set before BASS_Init, which the second test shows empties the reads
        // file.
        setenv("VANTOR_AUDIO_CLOCK_FILE", clockFile.c_str(), 1);
        setenv("VANTOR_AUDIO_READS_FILE", readsFile.c_str(), 1);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        // Half a second of stereo at 44.1 kHz, so a clock of 107.01 s lies far past the stream's
        // end.
        stream = BASS_StreamCreateFile(FALSE, makeMp3(folder, "tone.mp3", Tone{44100, 2, 22050}).c_str(), 0,
                                       0, BASS_STREAM_PRESCAN);
        ASSERT_NE(stream, 0u);
    }
    void TearDown() override { BASS_Free(); }

    double seconds() {
        return BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE));
    }

    TempFolder folder;
    std::filesystem::path clockFile = folder.file("clock");
    std::filesystem::path readsFile = folder.file("reads");
    HSTREAM stream = 0;
};

} // namespace

TEST_F(ControlClock, PositionIsTheTimeInTheClockFile) {
    ASSERT_TRUE(BASS_Start());
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    struct Step {
        std::optional<std::string> content; // none: no file
        double seconds;
    };
    // In order: each step starts from what the one before left.
    const Step steps[] = {
        {std::nullopt, 0.0},  {"12.5", 12.5},
        {"107.01\n", 107.01},             // past the stream's end: the clock is not bounded by it
        {" 3.25 ", 3.25},     {"", 3.25}, // caught while being rewritten
        {"later", 3.25},                  // not a number
        {"-4", 0.0},          {"6.99", 6.99},
        {std::nullopt, 0.0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.content.value_or("(no file)"));
        // Each step overwrites or removes the same file, so a step that keeps the earlier time
        // depends on the step before it.
        if (step.content)
            TestSupport::writeBytes(clockFile, *step.content);
        else
            std::filesystem::remove(clockFile);
        EXPECT_DOUBLE_EQ(seconds(), step.seconds);
    }
}

// A test that waits for frames polls this file while the program runs.
TEST_F(ControlClock, EveryPositionReadIsPublishedAsItHappens) {
    EXPECT_EQ(TestSupport::readBytes(readsFile), "") << "emptied by the initialisation";
    TestSupport::writeBytes(clockFile, "1.0");
    std::string published;
    for (int i = 1; i <= 3; ++i) {
        // Every read adds "<count> <seconds>", with the count starting at 1 after initialisation.
        BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
        published += std::to_string(i) + " 1\n";
    }
    // Converting bytes to seconds reads no position, so it adds no line.
    BASS_ChannelBytes2Seconds(stream, 0);
    EXPECT_EQ(TestSupport::readBytes(readsFile), published);

    TestSupport::writeBytes(clockFile, "12.25");
    EXPECT_EQ(TestSupport::readBytes(readsFile), published) << "published by a read, not by the clock";
    BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
    TestSupport::writeBytes(clockFile, "");
    BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
    EXPECT_EQ(TestSupport::readBytes(readsFile), published + "4 12.25\n5 12.25\n")
        << "the time returned, kept from a half-written clock";

    // Freeing cuts the file down to the last read: here, the fifth.
    ASSERT_TRUE(BASS_Free());
    EXPECT_EQ(TestSupport::readBytes(readsFile), "5 12.25\n");

    // Counting starts again with the next initialisation.
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(TestSupport::readBytes(readsFile), "");
    ASSERT_TRUE(BASS_Free());
    // With no reads since initialisation, the line freeing leaves is "0 0".
    EXPECT_EQ(TestSupport::readBytes(readsFile), "0 0\n");
}
