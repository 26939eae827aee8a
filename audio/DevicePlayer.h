#pragma once

#include "Decoder.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

namespace Audio {

// Plays one stream on a thread of its own, on the default device or, without one, on a silent output
// paced by the monotonic clock; its position is what is being heard. A device that fails, or stops playing
// without a word, is given up for the silent output, from what it had played.
class DevicePlayer {
public:
    // Called by BASS_Init and BASS_Free; false when nothing could play at all.
    static bool openOutput();
    static void closeOutput();

    explicit DevicePlayer(std::unique_ptr<Decoder> decoder);
    ~DevicePlayer();

    DevicePlayer(const DevicePlayer&) = delete;
    DevicePlayer& operator=(const DevicePlayer&) = delete;

    bool play(bool restart);
    uint64_t positionFrames();

private:
    using Clock = std::chrono::steady_clock;
    enum class State { Idle, Playing, Ended };

    // One look of the play thread at its output.
    struct Heard {
        uint64_t frames;
        bool playing; // so the sound moves on until the next look
        Clock::time_point at;
    };

    void run(std::stop_token stop);
    void publish(const Heard& heard, uint64_t handedOut, bool ended);
    uint64_t framesIn(Clock::duration time) const;
    Clock::duration durationOf(uint64_t frames) const;

    std::unique_ptr<Decoder> decoder;
    const StreamFormat format;

    std::mutex control; // play, restart and teardown
    std::jthread thread;

    std::mutex clock; // what the play thread last measured, read by positionFrames
    State state = State::Idle;
    uint64_t heardFrames = 0;
    uint64_t handedOutFrames = 0;
    Clock::time_point begun; // when this play started; set before the play thread runs
    Clock::time_point measuredAt;
    bool advancing = false;
    uint64_t lastReported = 0;
};

} // namespace Audio
