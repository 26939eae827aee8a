#include "DevicePlayer.h"

#include "Sink.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <optional>
#include <vector>

namespace Audio {

namespace {

std::atomic<bool> deviceAvailable = false;

constexpr size_t chunkFrames = 1024;
constexpr auto drainPoll = std::chrono::milliseconds(5);

template <typename Duration> void sleepFor(Duration time, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, time, [] { return false; });
}

} // namespace

bool DevicePlayer::openOutput() {
    deviceAvailable = probeDevice();
    return true; // the silent output is always there
}

void DevicePlayer::closeOutput() {
    releaseDevice();
}

DevicePlayer::DevicePlayer(std::unique_ptr<Decoder> decoder)
    : decoder(std::move(decoder)), format(this->decoder->format()) {}

DevicePlayer::~DevicePlayer() {
    std::lock_guard lock(control);
    thread = {};
}

bool DevicePlayer::play(bool restart) {
    std::lock_guard lock(control);
    {
        std::lock_guard measured(clock);
        if (!restart && state != State::Idle)
            return true; // playing already, or at its end, which is where it would play from
    }
    thread = {}; // stops and joins a running play
    if (!decoder->rewind())
        return false;
    {
        std::lock_guard measured(clock);
        state = State::Playing;
        heardFrames = handedOutFrames = lastReported = 0;
        advancing = false;
        measuredAt = begun = Clock::now();
    }
    thread = std::jthread([this](std::stop_token stop) { run(stop); });
    return true;
}

uint64_t DevicePlayer::positionFrames() {
    std::lock_guard lock(clock);
    uint64_t frames = heardFrames;
    if (advancing) {
        // Between the play thread's measurements the sound moves on at the stream's rate.
        const auto now = Clock::now();
        frames = std::min({frames + framesIn(now - measuredAt), handedOutFrames, framesIn(now - begun)});
    }
    lastReported = std::max(lastReported, frames);
    return lastReported;
}

uint64_t DevicePlayer::framesIn(Clock::duration time) const {
    return static_cast<uint64_t>(std::max(std::chrono::duration<double>(time).count(), 0.0) * format.rate);
}

void DevicePlayer::publish(const Heard& heard, uint64_t handedOut, bool ended) {
    std::lock_guard lock(clock);
    heardFrames = heard.frames;
    handedOutFrames = handedOut;
    advancing = heard.playing && !ended;
    measuredAt = heard.at;
    if (ended)
        state = State::Ended;
}

void DevicePlayer::run(std::stop_token stop) {
    std::unique_ptr<Sink> sink = deviceAvailable ? openDeviceSink(format) : nullptr;
    if (!sink)
        sink = makeSilentSink();

    uint64_t done = 0;   // frames handed to outputs that failed
    uint64_t inSink = 0; // frames handed to the current output
    // Nothing is heard sooner than it takes to play: this paces the silent output, and a device that takes
    // samples faster than it plays them (a null device) cannot run the position ahead of time. The clock
    // counts from the start of the play, and from the loss of a device on from where the position stood.
    uint64_t clockFrames = 0;
    Clock::time_point clockFrom = begun;
    auto byClock = [&](Clock::time_point at) { return clockFrames + framesIn(at - clockFrom); };
    auto hear = [&]() -> std::optional<Heard> {
        const std::optional<Queued> held = sink->queued();
        if (!held)
            return std::nullopt;
        // Timed after the look, never before it, so that a pause here can only hold the position back.
        const auto at = Clock::now();
        const uint64_t device = done + inSink - std::min(inSink, held->frames);
        return Heard{std::min(device, byClock(at)), held->playing, at};
    };
    // What the lost device held unheard plays on in silence with the rest, so that the position keeps
    // time from what it had heard: it neither waits for those frames nor skips them.
    auto loseDevice = [&] {
        done += inSink;
        inSink = 0;
        clockFrames = positionFrames();
        clockFrom = Clock::now(); // after the reading, so that a pause between can only hold it back
        sink = makeSilentSink();
    };
    const uint64_t slack = format.rate / 4; // more than the device buffer, which must be filled to start

    std::vector<int16_t> samples(chunkFrames * format.channels);
    while (!stop.stop_requested()) {
        const size_t frames = decoder->read(samples.data(), chunkFrames);
        if (frames == 0)
            break;
        for (size_t taken = 0; taken < frames && !stop.stop_requested();) {
            const size_t more = sink->write(samples.data() + taken * format.channels, frames - taken, stop);
            if (more == 0) {
                if (stop.stop_requested())
                    break;
                loseDevice();
                continue;
            }
            taken += more;
            inSink += more;
            // Looked at after every piece: the device starts, or plays on while the writer waits for room,
            // in the middle of a chunk. A device that cannot tell fails its next write.
            if (const std::optional<Heard> now = hear())
                publish(*now, done + inSink, false);
        }
        const uint64_t allowed = byClock(Clock::now()) + slack;
        if (done + inSink > allowed)
            sleepFor(durationOf(done + inSink - allowed), stop);
    }

    sink->finish();
    while (!stop.stop_requested()) {
        const std::optional<Heard> now = hear();
        if (!now) {
            loseDevice();
            continue;
        }
        const bool ended = now->frames >= done + inSink;
        publish(*now, done + inSink, ended);
        if (ended)
            break;
        sleepFor(drainPoll, stop);
    }
}

DevicePlayer::Clock::duration DevicePlayer::durationOf(uint64_t frames) const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(frames) / format.rate));
}

} // namespace Audio
