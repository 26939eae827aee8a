#include "ClockedDevice.h"
#include "Files.h"
#include "Mp3Files.h"

#include "bass.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <mpg123.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

using namespace AudioTest;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough that a stop after a quarter of a second comes well before its end on any machine.
constexpr Tone eightSeconds{44100, 2, 8 * 44100};

// The output is set up for 100 ms; ALSA's file plugin holds back one such buffer before it writes to the
// file, so the recording trails what the player has written by up to that much.
uint64_t deviceBufferFrames(uint32_t rate) {
    return rate / 10;
}

constexpr uint64_t chunkFrames = 1024; // what the player writes at a time

// What the output showed at one instant: the frames recorded so far and, on the clocked device, its counts.
struct Seen {
    uint64_t recorded;
    ClockedDeviceCounts device;
};

struct Range {
    int64_t lowest;
    int64_t highest;
};

// How far the position may trail what the clocked device has played of what it held when it last reported
// its delay. Only a pause of the player's thread between asking for the delay and timing the answer holds the
// position back there: at most 0.2 ms in 300 runs beside a second copy of the suite and 64 busy processes.
// A position that stands still between two writes, or misses the device's start, trails by 6 to 40 ms.
int64_t clockedLag(uint32_t rate) {
    return int64_t{rate} * 5 / 1000;
}

// The default output: ALSA's file plugin, recording what is written, over one of two devices.
struct Device {
    const char* name;
    std::string types; // where ALSA finds a device type of the tests' own
    const char* slave;
    // Where the position must lie, from what the output showed just before and just after it was read.
    Range (*allowed)(const Seen& before, const Seen& after, uint32_t rate);
};

void PrintTo(const Device& device, std::ostream* out) {
    *out << device.name;
}

const Device devices[] = {
    // Takes every sample at once and reports no delay: the player keeps to the clock by writing at most a
    // quarter of a second ahead of it, and the position may not pass what was written.
    {"null", "", "{ type null }",
     [](const Seen& before, const Seen& after, uint32_t rate) {
         return Range{int64_t(before.recorded) - int64_t(rate / 4 + 2 * chunkFrames),
                      int64_t(after.recorded + deviceBufferFrames(rate))};
     }},
    // Plays in real time, as a sound card does, and reports what it holds as its delay: the position is what
    // was written less that delay, moving on as the device plays what it held, and never more than the
    // device has played.
    {"clocked", std::string("pcm_type.clocked { lib \"") + CLOCKED_DEVICE + "\" }\n", "{ type clocked }",
     [](const Seen& before, const Seen& after, uint32_t rate) {
         return Range{int64_t(std::min(before.device.played, before.device.writtenAtLastDelay)) -
                          clockedLag(rate),
                      int64_t(after.device.played)};
     }},
};

// Decoded with libmpg123 directly, not through the audio layer, so that a fault of its decoder shows.
std::vector<int16_t> decodeIndependently(const std::filesystem::path& mp3, const Tone& tone) {
    int error = MPG123_OK;
    mpg123_handle* handle = mpg123_new(nullptr, &error);
    if (!handle)
        return {};
    std::vector<int16_t> samples;
    if (mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0) == MPG123_OK &&
        mpg123_format_none(handle) == MPG123_OK &&
        mpg123_format(handle, tone.rate, static_cast<int>(tone.channels), MPG123_ENC_SIGNED_16) ==
            MPG123_OK &&
        mpg123_open(handle, mp3.c_str()) == MPG123_OK) {
        std::vector<int16_t> block(4096);
        for (;;) {
            size_t done = 0;
            const int result = mpg123_read(handle, block.data(), block.size() * sizeof(int16_t), &done);
            samples.insert(samples.end(), block.begin(), block.begin() + done / sizeof(int16_t));
            if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
                break;
        }
        mpg123_close(handle);
    }
    mpg123_delete(handle);
    return samples;
}

std::vector<int16_t> samplesOf(const std::string& bytes) {
    std::vector<int16_t> samples(bytes.size() / sizeof(int16_t));
    std::copy(bytes.begin(), bytes.begin() + samples.size() * sizeof(int16_t),
              reinterpret_cast<char*>(samples.data()));
    return samples;
}

// The index of the first sample where the recording leaves the reference, or none when it is a prefix of it.
std::optional<size_t> firstDifference(const std::vector<int16_t>& recording,
                                      const std::vector<int16_t>& reference) {
    const size_t common = std::min(recording.size(), reference.size());
    const auto at = std::mismatch(recording.begin(), recording.begin() + common, reference.begin()).first;
    if (at != recording.begin() + common)
        return static_cast<size_t>(at - recording.begin());
    if (recording.size() > reference.size())
        return reference.size();
    return std::nullopt;
}

uint64_t fileSize(const std::filesystem::path& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

// Each test gives ALSA a configuration of its own that replaces the machine's, so no sound card is touched
// and none needs to be absent.
class RecordedOutput : public ::testing::Test {
protected:
    void start(const Device& device) {
        ASSERT_NE(module.counts, nullptr) << dlerror();
        const auto config = folder.file("asound.conf");
        TestSupport::writeBytes(config, device.types + "pcm.!default {\n    type file\n    slave.pcm " +
                                            device.slave + "\n    file \"" + recording.string() +
                                            "\"\n    format \"raw\"\n}\n");
        if (const char* previous = std::getenv("ALSA_CONFIG_PATH"))
            savedConfig = previous;
        setenv("ALSA_CONFIG_PATH", config.c_str(), 1);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
    }

    void TearDown() override {
        BASS_Free();
        if (savedConfig)
            setenv("ALSA_CONFIG_PATH", savedConfig->c_str(), 1);
        else
            unsetenv("ALSA_CONFIG_PATH");
    }

    HSTREAM open(const std::filesystem::path& mp3) {
        return BASS_StreamCreateFile(FALSE, mp3.c_str(), 0, 0, BASS_STREAM_PRESCAN);
    }

    uint64_t recordedFrames(const Tone& tone) const { return fileSize(recording) / (tone.channels * 2); }

    Seen seen(const Tone& tone) const { return {recordedFrames(tone), deviceCounts()}; }

    std::vector<int16_t> recorded() const { return samplesOf(TestSupport::readBytes(recording)); }

    // Polls until `done` holds; false when it did not within the guard time.
    static bool waitFor(const std::function<bool()>& done, Clock::duration guard = 10s) {
        const auto deadline = Clock::now() + guard;
        while (!done()) {
            if (Clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    TempFolder folder;
    std::filesystem::path recording = folder.file("recording.raw");
    std::optional<std::string> savedConfig;

private:
    // Loaded here first and kept loaded, so that the device ALSA opens is this one, whose counts it reads.
    struct DeviceModule {
        DeviceModule() : handle(dlopen(CLOCKED_DEVICE, RTLD_NOW)) {
            if (handle)
                counts = reinterpret_cast<ClockedDeviceCountsCall>(dlsym(handle, clockedDeviceCountsName));
        }
        ~DeviceModule() {
            if (handle)
                dlclose(handle);
        }
        void* handle;
        ClockedDeviceCountsCall counts = nullptr;
    };

    ClockedDeviceCounts deviceCounts() const {
        return module.counts ? module.counts() : ClockedDeviceCounts{};
    }

    DeviceModule module;
};

QWORD positionFrames(HSTREAM stream, const Tone& tone) {
    return BASS_ChannelGetPosition(stream, BASS_POS_BYTE) / (tone.channels * 2);
}

class DeviceOutput : public RecordedOutput, public ::testing::WithParamInterface<Device> {
protected:
    void SetUp() override { start(GetParam()); }
};

class DeviceOutputFormat : public RecordedOutput,
                           public ::testing::WithParamInterface<std::tuple<Device, Tone>> {
protected:
    void SetUp() override { start(std::get<Device>(GetParam())); }
};

std::string deviceName(const ::testing::TestParamInfo<Device>& info) {
    return info.param.name;
}

std::string deviceAndToneName(const ::testing::TestParamInfo<std::tuple<Device, Tone>>& info) {
    const auto& [device, tone] = info.param;
    return std::string(device.name) + "_" + std::to_string(tone.rate) + "Hz_" +
           std::to_string(tone.channels) + "ch_" + std::to_string(tone.frames) + "frames";
}

} // namespace

namespace AudioTest {
void PrintTo(const Tone& tone, std::ostream* out) {
    *out << tone.rate << " Hz, " << tone.channels << " channels, " << tone.frames << " frames";
}
} // namespace AudioTest

TEST_P(DeviceOutputFormat, WritesTheDecodedStreamFromItsFirstSampleAndFollowsIt) {
    const auto [device, tone] = GetParam();
    const auto mp3 = makeMp3(folder, "tone.mp3", tone);
    const auto reference = decodeIndependently(mp3, tone);
    ASSERT_EQ(reference.size(), size_t{tone.frames} * tone.channels) << "the encoder's tag makes it exact";
    const HSTREAM stream = open(mp3);
    ASSERT_NE(stream, 0u);

    const auto start = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    uint64_t last = 0;
    const auto deadline = start + 10s;
    while (last < tone.frames && Clock::now() < deadline) {
        const Seen before = seen(tone);
        const QWORD position = positionFrames(stream, tone);
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const Seen after = seen(tone);
        const Range allowed = device.allowed(before, after, tone.rate);
        SCOPED_TRACE(
            "at " + std::to_string(elapsed) + " s, position " + std::to_string(position) + ", recorded " +
            std::to_string(before.recorded) + " to " + std::to_string(after.recorded) + ", device written " +
            std::to_string(before.device.written) + " to " + std::to_string(after.device.written) +
            ", written at last delay " + std::to_string(before.device.writtenAtLastDelay) + ", played " +
            std::to_string(before.device.played) + " to " + std::to_string(after.device.played));
        ASSERT_LE(double(position), elapsed * tone.rate) << "ahead of real time";
        ASSERT_LE(int64_t(position), allowed.highest) << "ahead of what the output can have played";
        ASSERT_GE(int64_t(position), allowed.lowest) << "too far behind what the output has played";
        ASSERT_GE(position, last);
        last = position;
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(last, tone.frames) << "played to its end";

    ASSERT_TRUE(BASS_StreamFree(stream));
    const auto written = recorded();
    EXPECT_EQ(written.size(), reference.size());
    EXPECT_EQ(firstDifference(written, reference), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Formats, DeviceOutputFormat,
                         // The last two are shorter than the device buffer: the device starts only when
                         // the player has no more to write.
                         ::testing::Combine(::testing::ValuesIn(devices),
                                            ::testing::Values(Tone{44100, 2, 44100}, Tone{48000, 2, 36017},
                                                              Tone{22050, 1, 20000}, Tone{44100, 2, 3000},
                                                              Tone{22050, 1, 600})),
                         deviceAndToneName);

TEST_P(DeviceOutput, SoundtrackIsWrittenAsDecoded) {
    // The demo's own soundtrack, for half a second: not one of the tests' tones from the same encoder.
    const Tone soundtrack{44100, 2, 0};
    const auto mp3 = std::filesystem::path(VANTOR_SOURCE_DIR) / "data/soundtrack.mp3";
    const auto reference = decodeIndependently(mp3, soundtrack);
    ASSERT_FALSE(reference.empty());
    const HSTREAM stream = open(mp3);
    ASSERT_NE(stream, 0u);
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    ASSERT_TRUE(waitFor([&] { return positionFrames(stream, soundtrack) >= soundtrack.rate / 2; }));
    ASSERT_TRUE(BASS_StreamFree(stream));

    const auto written = recorded();
    EXPECT_GE(written.size(), size_t{soundtrack.rate} / 2 * 2);
    EXPECT_EQ(firstDifference(written, reference), std::nullopt);
}

TEST_P(DeviceOutput, StopEndsTheWriting) {
    struct Case {
        const char* what;
        std::function<void(HSTREAM)> stop;
    };
    const Case cases[] = {
        {"stream freed", [](HSTREAM stream) { EXPECT_TRUE(BASS_StreamFree(stream)); }},
        {"library freed", [](HSTREAM) { EXPECT_TRUE(BASS_Free()); }},
    };
    const auto mp3 = makeMp3(folder, "tone.mp3", eightSeconds);
    const auto reference = decodeIndependently(mp3, eightSeconds);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BASS_Free();
        std::filesystem::remove(recording);
        ASSERT_TRUE(BASS_Init(-1, 44100, 0, nullptr, nullptr));
        const HSTREAM stream = open(mp3);
        ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
        ASSERT_TRUE(waitFor([&] { return positionFrames(stream, eightSeconds) >= eightSeconds.rate / 4; }));

        const QWORD heard = positionFrames(stream, eightSeconds);
        c.stop(stream);
        const uint64_t atStop = recordedFrames(eightSeconds);
        EXPECT_GE(atStop, heard) << "what was heard was written";
        EXPECT_LT(atStop, eightSeconds.frames) << "stopped before the end";
        // The player writes every few milliseconds while it plays: a quarter second without growth shows
        // that it has stopped.
        EXPECT_FALSE(waitFor([&] { return recordedFrames(eightSeconds) != atStop; }, 250ms));
        EXPECT_EQ(firstDifference(recorded(), reference), std::nullopt);
    }
}

TEST_P(DeviceOutput, RestartWritesFromTheFirstSampleAgain) {
    const auto mp3 = makeMp3(folder, "tone.mp3", eightSeconds);
    const auto reference = decodeIndependently(mp3, eightSeconds);
    const HSTREAM stream = open(mp3);
    const auto start = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(stream, FALSE));
    ASSERT_TRUE(waitFor([&] { return positionFrames(stream, eightSeconds) >= eightSeconds.rate / 4; }));

    const auto restart = Clock::now();
    ASSERT_TRUE(BASS_ChannelPlay(stream, TRUE));
    EXPECT_LT(Clock::now() - start, 8s) << "the first play was stopped, not played out";
    const double sinceRestart = std::chrono::duration<double>(Clock::now() - restart).count();
    EXPECT_LE(double(positionFrames(stream, eightSeconds)), sinceRestart * eightSeconds.rate);
    // The first play's writing has ended, or it would show in the file the new play writes.
    ASSERT_TRUE(waitFor([&] { return positionFrames(stream, eightSeconds) >= eightSeconds.rate / 4; }));
    ASSERT_TRUE(BASS_StreamFree(stream));
    const auto written = recorded();
    EXPECT_GE(written.size(), size_t{eightSeconds.rate} / 4 * eightSeconds.channels);
    EXPECT_EQ(firstDifference(written, reference), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Devices, DeviceOutput, ::testing::ValuesIn(devices), deviceName);

namespace {

// A second's tone on the clocked device, configured to be lost, stall or play slowly.
class ClockedTone : public RecordedOutput {
protected:
    const Tone tone{44100, 2, 44100};
    const Device& clocked = devices[1];

    // One read of the position, with what the device showed just before and just after it.
    struct Read {
        Seen before;
        Clock::time_point from;
        QWORD position;
        Clock::time_point to;
        Seen after;

        Range allowed(const Device& device, uint32_t rate) const {
            return device.allowed(before, after, rate);
        }
        std::string trace() const {
            return "position " + std::to_string(position) + ", device played " +
                   std::to_string(before.device.played) + " to " + std::to_string(after.device.played) +
                   (after.device.stalled ? ", stalled at " + std::to_string(after.device.playedAtStall)
                                         : "") +
                   (before.device.lost ? ", lost" : "") + (before.device.closed ? ", closed" : "");
        }
    };

    // 0 when it cannot start.
    HSTREAM play(const std::string& options) {
        Device device = clocked;
        const std::string slave = "{ type clocked " + options + " }";
        device.slave = slave.c_str();
        start(device);
        const HSTREAM stream = open(makeMp3(folder, "tone.mp3", tone));
        return stream && BASS_ChannelPlay(stream, FALSE) ? stream : 0;
    }

    Read read(HSTREAM stream) const {
        Read read{seen(tone), Clock::now(), 0, {}, {}};
        read.position = positionFrames(stream, tone);
        read.to = Clock::now();
        read.after = seen(tone);
        return read;
    }

    // What a device that had played `played` by `since` would have played by `at`, had it played on.
    int64_t playedOnBy(uint64_t played, Clock::time_point since, Clock::time_point at) const {
        return int64_t(played) + int64_t(std::chrono::duration<double>(at - since).count() * tone.rate);
    }
};

// Where the clocked device is lost: once it has been handed this many frames of a second's tone, while it
// still holds a buffer it has not played.
struct LossPoint {
    const char* name;
    uint32_t loseAfter;
};

void PrintTo(const LossPoint& point, std::ostream* out) {
    *out << point.name << " (lost after " << point.loseAfter << " frames)";
}

class LostDevice : public ClockedTone, public ::testing::WithParamInterface<LossPoint> {};

} // namespace

TEST_P(LostDevice, PositionCarriesOnFromWhatTheDeviceHadPlayedWhenItIsLost) {
    const LossPoint point = GetParam();
    const HSTREAM stream = play("lose_after " + std::to_string(point.loseAfter));
    ASSERT_NE(stream, 0u);

    uint64_t last = 0;
    bool readAfterLoss = false;
    const auto deadline = Clock::now() + 10s;
    while (last < tone.frames && Clock::now() < deadline) {
        const Read read = this->read(stream);
        SCOPED_TRACE(read.trace());
        const ClockedDeviceCounts& before = read.before.device;
        if (!read.after.device.lost) {
            const Range allowed = read.allowed(clocked, tone.rate);
            ASSERT_LE(int64_t(read.position), allowed.highest) << "ahead of what the device has played";
            ASSERT_GE(int64_t(read.position), allowed.lowest) << "too far behind what the device has played";
        } else if (before.lost) {
            // From the loss on, time goes on as if the device played on from where it stopped, what it held
            // unplayed included. The position may trail that by as much as it may trail a playing device, and
            // lead it only by the cut to whole frames of the device's count and of its own: two frames.
            ASSERT_LE(int64_t(read.position), playedOnBy(before.played, before.lostAt, read.to) + 2)
                << "jumped ahead at the loss";
            ASSERT_GE(int64_t(read.position),
                      std::min<int64_t>(playedOnBy(before.played, before.lostAt, read.from), tone.frames) -
                          clockedLag(tone.rate))
                << "stood still at the loss";
            readAfterLoss = true;
        }
        ASSERT_GE(read.position, last);
        last = read.position;
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_TRUE(readAfterLoss) << "the device was lost";
    EXPECT_EQ(last, tone.frames) << "played to its end";
    const ClockedDeviceCounts lost = seen(tone).device;
    EXPECT_EQ(lost.written, point.loseAfter);
    EXPECT_LT(lost.played, lost.written) << "it held frames it had not played";
}

INSTANTIATE_TEST_SUITE_P(LossPoints, LostDevice,
                         ::testing::Values(
                             // The player's next write fails.
                             LossPoint{"MidStream", 22050},
                             // Taken with the tone's last frame: the decoder has no more, and the player
                             // learns of the loss while it waits for the device to play out what it holds.
                             LossPoint{"WhileDraining", 44100}),
                         [](const ::testing::TestParamInfo<LossPoint>& info) {
                             return std::string(info.param.name);
                         });

namespace {

// How far the position may run on past a device that has stopped playing, or plays slowly, before the
// player's looks at it show that: the 40 ms within which the player cannot tell a device standing still
// from one that moves its count once a period, and the few milliseconds between its looks while it waits on
// the device. A position that ran on unlooked would reach the 100 ms the device holds.
int64_t stallLead(uint32_t rate) {
    return int64_t{rate} * 3 / 40;
}

// How the clocked device falls behind a second's tone, and whether the player must give it up and play on
// without it.
struct Lateness {
    const char* name;
    const char* options; // of the clocked device
    bool stalls;         // stops playing for a while or for good; otherwise it plays slowly throughout
    bool givenUp;
};

void PrintTo(const Lateness& late, std::ostream* out) {
    *out << late.name << " (" << late.options << ")";
}

class LateDevice : public ClockedTone, public ::testing::WithParamInterface<Lateness> {};

} // namespace

TEST_P(LateDevice, PositionFollowsWhatItPlaysAndGoesOnFromThereWhenItIsGivenUp) {
    const Lateness late = GetParam();
    const HSTREAM stream = play(late.options);
    ASSERT_NE(stream, 0u);

    uint64_t last = 0;
    bool readWhileStalled = false;
    bool readAfterGivingUp = false;
    const auto deadline = Clock::now() + 10s;
    while (last < tone.frames && Clock::now() < deadline) {
        const Read read = this->read(stream);
        SCOPED_TRACE(read.trace());
        const ClockedDeviceCounts& before = read.before.device;
        const Range allowed = read.allowed(clocked, tone.rate);
        if (before.closed) {
            // Let go of, at the end or before: time goes on from what the device had played by then.
            ASSERT_LE(int64_t(read.position),
                      playedOnBy(before.played, before.closedAt, read.to) + stallLead(tone.rate))
                << "jumped ahead when the device was given up";
            ASSERT_GE(int64_t(read.position),
                      std::min<int64_t>(playedOnBy(before.played, before.closedAt, read.from), tone.frames) -
                          clockedLag(tone.rate))
                << "stood still once the device was given up";
            readAfterGivingUp = readAfterGivingUp || read.position < tone.frames;
        } else if (read.after.device.stalled || !late.stalls) {
            // Until its next look at the device, the player takes the sound to go on at the stream's rate.
            ASSERT_LE(int64_t(read.position), allowed.highest + stallLead(tone.rate))
                << "ran on ahead of a device that stopped or plays slowly";
            ASSERT_GE(int64_t(read.position), allowed.lowest) << "too far behind what the device has played";
            readWhileStalled = readWhileStalled || read.after.device.stalled;
        } else {
            ASSERT_LE(int64_t(read.position), allowed.highest) << "ahead of what the device has played";
            ASSERT_GE(int64_t(read.position), allowed.lowest) << "too far behind what the device has played";
        }
        ASSERT_GE(read.position, last);
        last = read.position;
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(last, tone.frames) << "played to its end";
    EXPECT_EQ(readWhileStalled, late.stalls) << "the device stalled";
    EXPECT_EQ(readAfterGivingUp, late.givenUp) << "the device was given up before the end";
    if (!late.givenUp) {
        // Once the player has let go of it: between looks the position may reach the end a little sooner.
        ASSERT_TRUE(waitFor([&] { return seen(tone).device.closed; }));
        const ClockedDeviceCounts end = seen(tone).device;
        EXPECT_EQ(end.written, tone.frames) << "the device was handed the whole tone";
        EXPECT_EQ(end.played, tone.frames) << "and played it all";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lateness, LateDevice,
    ::testing::Values(
        // Stopped for good with a buffer it will never play, while the player waits for room.
        Lateness{"StopsMidStream", "stall_after 22050", true, true},
        // Stopped for good after the tone's last frame, while the player waits for it to play out.
        Lateness{"StopsWhileDraining", "stall_after 44100", true, true},
        // Late for a while, as a busy sound server may be, and then on again: kept.
        Lateness{"PausesMidStream", "stall_after 22050 stall_for 1500", true, false},
        Lateness{"PausesWhileDraining", "stall_after 44100 stall_for 1500", true, false},
        // Never stops, but falls seconds behind the clock.
        Lateness{"PlaysAtAQuarterOfItsRate", "pace_percent 25", false, false}),
    [](const ::testing::TestParamInfo<Lateness>& info) { return std::string(info.param.name); });
