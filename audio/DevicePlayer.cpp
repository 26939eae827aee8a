#include "DevicePlayer.h"

#include "Sink.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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

void DevicePlayer::publish(uint64_t heard, uint64_t handedOut, bool moving) {
    std::lock_guard lock(clock);
    heardFrames = heard;
    handedOutFrames = handedOut;
    advancing = moving;
    measuredAt = Clock::now();
    if (!moving)
        state = State::Ended;
}

void DevicePlayer::run(std::stop_token stop) {
    std::unique_ptr<Sink> sink = deviceAvailable ? openDeviceSink(format) : nullptr;
    if (!sink)
        sink = makeSilentSink();

    uint64_t done = 0;   // frames handed to outputs that failed: counted as heard
    uint64_t inSink = 0; // frames handed to the current output
    // Nothing is heard sooner than it takes to play: this paces the silent output, and a device that takes
    // samples faster than it plays them (a null device) cannot run the position ahead of time.
    auto heard = [&] {
        const uint64_t device = done + inSink - std::min(inSink, sink->queued());
        return std::min(device, framesIn(Clock::now() - begun));
    };
    const uint64_t slack = format.rate / 4; // more than the device buffer, which must be filled to start

    std::vector<int16_t> samples(chunkFrames * format.channels);
    while (!stop.stop_requested()) {
        const size_t frames = decoder->read(samples.data(), chunkFrames);
        if (frames == 0)
            break;
        size_t taken = sink->write(samples.data(), frames, stop);
        inSink += taken;
        while (taken < frames && !stop.stop_requested()) {
            // The device went away: what it held counts as heard, and the rest plays on in silence so that
            // the position keeps time.
            done += inSink;
            inSink = 0;
            sink = makeSilentSink();
            const size_t more = sink->write(samples.data() + taken * format.channels, frames - taken, stop);
            inSink += more;
            taken += more;
        }
        const uint64_t allowed = framesIn(Clock::now() - begun) + slack;
        if (done + inSink > allowed)
            sleepFor(durationOf(done + inSink - allowed), stop);
        if (stop.stop_requested())
            break;
        publish(heard(), done + inSink, true);
    }

    sink->finish();
    while (!stop.stop_requested()) {
        const uint64_t now = heard();
        const bool moving = now < done + inSink;
        publish(now, done + inSink, moving);
        if (!moving)
            break;
        sleepFor(drainPoll, stop);
    }
}

DevicePlayer::Clock::duration DevicePlayer::durationOf(uint64_t frames) const {
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(frames) / format.rate));
}

} // namespace Audio
