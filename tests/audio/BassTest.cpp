/*
 * Tests the audio API in bass.h by its visible behaviour. Calls fail before initialisation, only
 * the default device initialises, and only once. Freeing ends every stream, streams play to their
 * exact byte length, and positions follow real time. Streams can be freed while other threads read
 * them, and broken or partial files give no stream. The Bass fixture initialises the default
 * device at 44100 Hz before each test, frees it afterwards, and writes tones as MP3 files into its
 * temporary folder. Tests outside the fixture manage initialisation or child processes themselves.
 */
#include "ChildProcess.h"
#include "Files.h"
#include "Mp3Files.h"

#include "bass.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace AudioTest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// The all-ones QWORD that position queries return on failure; 0 cannot serve, because it is the
// valid position of a stream that has not started.
constexpr QWORD badPosition = static_cast<QWORD>(-1);
// 22050 frames at 44100 Hz is 0.5 s; twoSeconds, 88200 frames, is long enough that tests sleeping
// a few hundred milliseconds never reach the end.
constexpr Tone halfSecond{44100, 2, 22050};
constexpr Tone twoSeconds{44100, 2, 88200};

HSTREAM openFile(const std::filesystem::path& path) {
    // Opens the whole file (offset 0, length 0) with the prescan flag; a result of 0 is the
    // failure handle every test compares against.
    return BASS_StreamCreateFile(FALSE, path.c_str(), 0, 0, BASS_STREAM_PRESCAN);
}

double playSeconds(HSTREAM stream) {
    return BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE));
}

class Bass : public ::testing::Test {
protected:
    // The assertion stops the test when there is no device, and TearDown still runs BASS_Free.
    void SetUp() override { ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr)); }
    void TearDown() override { BASS_Free(); }

    // Each call rewrites tone.mp3 in the fixture's folder, so a later tone replaces an earlier
    // one.
    HSTREAM openTone(const Tone& tone) { return openFile(makeMp3(folder, "tone.mp3", tone)); }

    TempFolder folder;
};

} // namespace

// Nothing is initialised here, and handle 1 was never issued by a stream creation.
TEST(BassBeforeInit, EveryCallFails) {
    TempFolder folder;
    const auto mp3 = makeMp3(folder, "tone.mp3", halfSecond);

    EXPECT_EQ(openFile(mp3), 0u);
    EXPECT_FALSE(BASS_Start());
    EXPECT_FALSE(BASS_ChannelPlay(1, FALSE));
    EXPECT_EQ(BASS_ChannelGetPosition(1, BASS_POS_BYTE), badPosition);
    EXPECT_LT(BASS_ChannelBytes2Seconds(1, 0), 0.0);
    EXPECT_FALSE(BASS_StreamFree(1));
    EXPECT_FALSE(BASS_Free());
}

// Device numbers 0 and 1 are refused; only -1, the default, succeeds, and a second init while
// already initialised fails.
TEST(BassInit, OnlyTheDefaultDeviceAndOnlyOnce) {
    EXPECT_FALSE(BASS_Init(0, 44100, 0, nullptr, nullptr));
    EXPECT_FALSE(BASS_Init(1, 44100, 0, nullptr, nullptr));
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_FALSE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_TRUE(BASS_Start());
    EXPECT_TRUE(BASS_Free());
}

// The old handle stays invalid even after a fresh init, and the new stream gets a different
// handle, so a stale handle cannot reach a new stream.
TEST_F(Bass, FreeEndsEveryStreamAndInitWorksAgain) {
    const HSTREAM before = openTone(halfSecond);
    ASSERT_NE(before, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(before, FALSE));
    ASSERT_TRUE(BASS_Free());

    EXPECT_EQ(BASS_ChannelGetPosition(before, BASS_POS_BYTE), badPosition);
    EXPECT_FALSE(BASS_Start());
    ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    EXPECT_EQ(BASS_ChannelGetPosition(before, BASS_POS_BYTE), badPosition);
    const HSTREAM after = openTone(halfSecond);
    EXPECT_NE(after, 0u);
    EXPECT_NE(after, before);
}

class BassLength : public Bass, public ::testing::WithParamInterface<Tone> {};

TEST_P(BassLength, StreamPlaysToItsExactLength) {
    const Tone tone = GetParam();
    const HSTREAM stream = openTone(tone);
    ASSERT_NE(stream, 0u);
    // Bytes are frames × channels × 2 bytes per sample, e.g. 22050 × 2 × 2 = 88200 bytes for 0.5
    // s.
    const QWORD length = QWORD{tone.frames} * tone.channels * 2;
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u);
    // Compared exactly: 22050 / 44100 is exactly 0.5, and each parameter set must convert without
    // rounding drift.
    EXPECT_EQ(BASS_ChannelBytes2Seconds(stream, length), double(tone.frames) / tone.rate);

    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    // Polls every 10 ms, with the 5 s deadline bounding the wait if the position never reaches the
    // length.
    const auto deadline = Clock::now() + 5s;
    while (BASS_ChannelGetPosition(stream, BASS_POS_BYTE) < length && Clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // The extra 100 ms shows the position stops at the length instead of running past it.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), length);
    EXPECT_EQ(playSeconds(stream), double(tone.frames) / tone.rate);
}

// The cases cover 48000 Hz with an uneven frame count and 22050 Hz mono, where 7000 frames give
// 14000 bytes; the names read like 44100Hz_2ch_22050frames.
INSTANTIATE_TEST_SUITE_P(Formats, BassLength,
                         ::testing::Values(Tone{44100, 2, 22050}, Tone{48000, 2, 14417},
                                           Tone{22050, 1, 7000}),
                         [](const auto& info) {
                             return std::to_string(info.param.rate) + "Hz_" +
                                    std::to_string(info.param.channels) + "ch_" +
                                    std::to_string(info.param.frames) + "frames";
                         });

TEST_F(Bass, PositionFollowsRealTime) {
    const HSTREAM stream = openTone(twoSeconds);
    ASSERT_NE(stream, 0u);
    // Waiting before playing shows that creating a stream does not start it.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), 0u) << "not playing yet";

    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    const auto start = Clock::now();
    double last = 0.0;
    // For 400 ms the position is sampled about every millisecond and must never move backwards.
    while (Clock::now() - start < 400ms) {
        const double now = playSeconds(stream);
        ASSERT_GE(now, last);
        last = now;
        std::this_thread::sleep_for(1ms);
    }
    // Elapsed time is taken after the loop, and the final position must lie within 0.15 s of it.
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // A real device is heard up to its buffer later.
    EXPECT_NEAR(playSeconds(stream), elapsed, 0.15);
}

TEST_F(Bass, PlayAgainKeepsTheTimeAndRestartRewinds) {
    const HSTREAM stream = openTone(twoSeconds);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    std::this_thread::sleep_for(300ms);
    const double before = playSeconds(stream);

    // Playing again without restart keeps the position; with restart it returns to the start, 0.1
    // s allowing for the time between the call and the read.
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    EXPECT_GE(playSeconds(stream), before);
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    EXPECT_LT(playSeconds(stream), 0.1);
}

TEST_F(Bass, StreamFreedWhileReadFromOtherThreads) {
    const HSTREAM stream = openTone(twoSeconds);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));

    // Four readers poll the position until stop; failed reads after the free are skipped, so only
    // real positions count towards backwards.
    std::atomic<bool> stop = false;
    std::atomic<int> backwards = 0;
    std::vector<std::jthread> readers;
    for (int i = 0; i < 4; ++i) {
        readers.emplace_back([&] {
            QWORD last = 0;
            while (!stop) {
                const QWORD now = BASS_ChannelGetPosition(stream, BASS_POS_BYTE);
                if (now == badPosition)
                    continue;
                if (now < last)
                    ++backwards;
                last = now;
            }
        });
    }
    std::this_thread::sleep_for(100ms);
    const auto freeing = Clock::now();
    EXPECT_TRUE(BASS_StreamFree(stream));
    // Freeing must finish within 500 ms even while four threads are querying the stream.
    EXPECT_LT(Clock::now() - freeing, 500ms);
    // The readers keep querying the freed handle for 20 ms before they are stopped.
    std::this_thread::sleep_for(20ms);
    stop = true;
    // Clearing joins each jthread, so backwards is final when it is checked.
    readers.clear();

    EXPECT_EQ(backwards, 0);
    EXPECT_EQ(BASS_ChannelGetPosition(stream, BASS_POS_BYTE), badPosition);
    EXPECT_FALSE(BASS_ChannelPlay(stream, FALSE));
    EXPECT_FALSE(BASS_StreamFree(stream));
}

TEST_F(Bass, BadFilesGiveNoStream) {
    const std::string mp3 = TestSupport::readBytes(makeMp3(folder, "good.mp3", halfSecond));
    struct Case {
        const char* what;
        std::function<std::filesystem::path()> make;
    };
    // Returns a maker that writes its copied bytes only when the case runs, into the fixture's
    // folder.
    auto file = [&](const char* name, std::string bytes) {
        return [=, this] {
            TestSupport::writeBytes(folder.file(name), bytes);
            return folder.file(name);
        };
    };
    const Case cases[] = {
        {"missing file", [&] { return folder.file("missing.mp3"); }},
        {"folder", [&] { return folder.path(); }},
        {"pipe without a writer",
         [&] {
             // A FIFO that nothing writes to, so no bytes can ever be read from it.
             mkfifo(folder.file("pipe.mp3").c_str(), 0600);
             return folder.file("pipe.mp3");
         }},
        {"device", [] { return std::filesystem::path("/dev/zero"); }},
        {"empty file", file("empty.mp3", "")},
        {"text", file("text.mp3", "This is not an MP3 file, only some text.\n")},
        {"WAV", [&] { return writeWav(folder, "tone.wav", halfSecond); }},
        {"header only", file("header.mp3", mp3.substr(0, 300))},
        {"cut in half", file("half.mp3", mp3.substr(0, mp3.size() / 2))},
        {"last bytes missing", file("short.mp3", mp3.substr(0, mp3.size() - 50))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(openFile(c.make()), 0u);
    }
    // The intact source still opens, so the refusals come from the files and not from the stream
    // state.
    EXPECT_NE(openFile(folder.file("good.mp3")), 0u) << "the intact file still opens";
}

TEST_F(Bass, OnlyWholeFilesAreOffered) {
    const auto mp3 = makeMp3(folder, "tone.mp3", halfSecond);
    // Memory streams, a null path, a nonzero offset and a set length are all refused; only offset
    // 0 with length 0 from a path is accepted.
    EXPECT_EQ(BASS_StreamCreateFile(TRUE, mp3.c_str(), 0, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, nullptr, 0, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, mp3.c_str(), 1, 0, 0), 0u);
    EXPECT_EQ(BASS_StreamCreateFile(FALSE, mp3.c_str(), 0, 100, 0), 0u);
    EXPECT_NE(BASS_StreamCreateFile(FALSE, mp3.c_str(), 0, 0, 0), 0u);
}

TEST(BassOutput, PrintsNothing) {
    TempFolder folder;
    const auto mp3 = makeMp3(folder, "tone.mp3", halfSecond);
    TestSupport::writeBytes(folder.file("text.mp3"), "not audio");
    TestSupport::writeBytes(folder.file("half.mp3"), TestSupport::readBytes(mp3).substr(0, 4000));
    const auto captured = folder.file("output.txt");

    // Flushing first keeps earlier buffered output out of the capture file.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(STDOUT_FILENO);
    const int savedErr = dup(STDERR_FILENO);
    const int sink = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(sink, 0);
    dup2(sink, STDOUT_FILENO);
    dup2(sink, STDERR_FILENO);

    // Results are only stored here and asserted after the descriptors are restored, so no failure
    // message lands in the capture or leaves output redirected.
    const BOOL initialised = BASS_Init(-1, 44100, 0, nullptr, nullptr);
    const HSTREAM text = openFile(folder.file("text.mp3"));
    const HSTREAM half = openFile(folder.file("half.mp3"));
    const HSTREAM stream = openFile(mp3);
    const BOOL played = BASS_ChannelPlay(stream, FALSE);
    std::this_thread::sleep_for(100ms);
    BASS_StreamFree(stream);
    BASS_Free();

    // Flushed again so anything the library printed reaches the file before it is read.
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, STDOUT_FILENO);
    dup2(savedErr, STDERR_FILENO);
    close(sink);
    close(savedOut);
    close(savedErr);

    EXPECT_TRUE(initialised);
    EXPECT_EQ(text, 0u);
    EXPECT_EQ(half, 0u);
    EXPECT_TRUE(played);
    // An empty file means the library wrote nothing to either stdout or stderr.
    EXPECT_EQ(TestSupport::readBytes(captured), "");
}

TEST(BassLinking, LibraryPathPutsTheTestBuildFirst) {
    TempFolder folder;
    const auto mp3 = makeMp3(folder, "tone.mp3", halfSecond);
    TestSupport::writeBytes(folder.file("clock"), "42.5");
    // The clock file holds 42.5, which only a build that reads this environment variable can
    // report.
    const std::string clock = "VANTOR_AUDIO_CLOCK_FILE=" + folder.file("clock").string();
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        const char* seconds;
    };
    const Case cases[] = {
        {"shipped build, which reads no environment", {clock}, "0\n"},
        {"test build", {clock, std::string("LD_LIBRARY_PATH=") + AUDIO_CONTROL_DIR}, "42.5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Runs POSITION_PROBE on the tone with the folder path and the case's environment; only
        // with AUDIO_CONTROL_DIR first on the library path is 42.5 printed instead of 0.
        TestSupport::ChildProcess probe(
            {{POSITION_PROBE, mp3.string()}, folder.path().string(), c.environment});
        // The probe must give 0 from wait within 10 s and print exactly the case's seconds line.
        EXPECT_EQ(probe.wait(10s), 0);
        EXPECT_EQ(probe.output(), c.seconds);
    }
}
