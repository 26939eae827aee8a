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
// A device that holds frames and plays none of them for this long has stopped without a word (its clock or
// its sound server stuck), and is given up as a lost one is. Far longer than a busy machine or sound server
// holds a playing device back, short enough that the picture, which follows the sound, is not taken for hung.
constexpr auto stallLimit = std::chrono::seconds(2);
// Sooner than this after the look that saw a device's count move, another cannot tell whether it stands
// still: a device may move its count only once a period, a quarter of its 100 ms buffer, and one that has
// just started may not have moved it yet.
constexpr auto tooSoonToTell = std::chrono::milliseconds(40);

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
    // What the device had played by the last look, and when a look first saw that count: it is taken to have
    // stalled only when looks that far apart saw it stand still, which a pause of this thread cannot fake. A
    // device that has just started counts as seen anew, having stood still until then.
    uint64_t played = 0;
    Clock::time_point playedSince = begun;
    bool wasPlaying = false;
    // None when the device cannot tell, or has stalled: either way it is lost.
    auto hear = [&]() -> std::optional<Heard> {
        const std::optional<Queued> held = sink->queued();
        if (!held)
            return std::nullopt;
        // Timed after the look, never before it, so that a pause here can only hold the position back.
        const auto at = Clock::now();
        const uint64_t device = done + inSink - std::min(inSink, held->frames);
        if (device != played || held->frames == 0 || (held->playing && !wasPlaying)) {
            played = device;
            playedSince = at;
        } else if (at - playedSince >= stallLimit) {
            return std::nullopt;
        }
        wasPlaying = held->playing;
        // A device seen standing still is not taken to play on until it is seen moving again.
        const bool moving = held->playing && at - playedSince < tooSoonToTell;
        return Heard{std::min(device, byClock(at)), moving, at};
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
            const std::optional<size_t> more =
                sink->write(samples.data() + taken * format.channels, frames - taken);
            if (more) {
                taken += *more;
                inSink += *more;
            }
            // Looked at after every try, taken or not: the device starts, plays on or stands still while the
            // writer waits for room, in the middle of a chunk.
            const std::optional<Heard> now = more ? hear() : std::nullopt;
            if (!now) {
                loseDevice();
                continue;
            }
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
