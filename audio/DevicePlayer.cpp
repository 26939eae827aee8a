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

void sleepFor(std::chrono::milliseconds time, std::stop_token stop) {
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
        measuredAt = Clock::now();
    }
    thread = std::jthread([this](std::stop_token stop) { run(stop); });
    return true;
}

uint64_t DevicePlayer::positionFrames() {
    std::lock_guard lock(clock);
    uint64_t frames = heardFrames;
    if (advancing) {
        // Between the play thread's measurements the sound moves on at the stream's rate.
        const double elapsed = std::chrono::duration<double>(Clock::now() - measuredAt).count();
        frames += static_cast<uint64_t>(elapsed * format.rate);
        frames = std::min(frames, handedOutFrames);
    }
    lastReported = std::max(lastReported, frames);
    return lastReported;
}

void DevicePlayer::publish(uint64_t heard, uint64_t handedOut, bool moving) {
    std::lock_guard lock(clock);
    heardFrames = heard;
    handedOutFrames = handedOut;
    advancing = moving;
    measuredAt = Clock::now();
    if (!moving && handedOut == heard)
        state = State::Ended;
}

void DevicePlayer::run(std::stop_token stop) {
    std::unique_ptr<Sink> sink = deviceAvailable ? openDeviceSink(format) : nullptr;
    if (!sink)
        sink = makeSilentSink(format);

    uint64_t done = 0;   // frames handed to outputs that failed: counted as heard
    uint64_t inSink = 0; // frames handed to the current output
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
            sink = makeSilentSink(format);
            const size_t more = sink->write(samples.data() + taken * format.channels, frames - taken, stop);
            inSink += more;
            taken += more;
        }
        if (stop.stop_requested())
            break;
        publish(done + inSink - sink->queued(), done + inSink, true);
    }

    sink->finish();
    while (!stop.stop_requested()) {
        const uint64_t queued = sink->queued();
        publish(done + inSink - queued, done + inSink, queued > 0);
        if (queued == 0)
            break;
        sleepFor(drainPoll, stop);
    }
}

} // namespace Audio
