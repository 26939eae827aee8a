#include "Sink.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Audio {

namespace {

// The library prints nothing of its own, and the sound system reports a missing device at length.
void ignoreMessage(const char*, int, const char*, int, const char*, ...) {}

constexpr const char* deviceName = "default";
constexpr unsigned latencyMicroseconds = 100000;

class DeviceSink : public Sink {
public:
    DeviceSink(snd_pcm_t* pcm, uint32_t channels) : pcm(pcm), channels(channels) {}
    ~DeviceSink() override {
        snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
    }

    size_t write(const int16_t* samples, size_t frames, std::stop_token stop) override {
        size_t taken = 0;
        while (taken < frames && !stop.stop_requested()) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm, samples + taken * channels, frames - taken);
            if (written < 0 && snd_pcm_recover(pcm, static_cast<int>(written), 1) < 0)
                break;
            if (written > 0)
                taken += static_cast<size_t>(written);
        }
        return taken;
    }

    uint64_t queued() override {
        snd_pcm_sframes_t delay = 0;
        // An underrun or a stopped device has nothing left to play.
        if (snd_pcm_delay(pcm, &delay) < 0 || delay < 0)
            return 0;
        return static_cast<uint64_t>(delay);
    }

    void finish() override {
        if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(pcm);
    }

private:
    snd_pcm_t* pcm;
    uint32_t channels;
};

class SilentSink : public Sink {
public:
    using Clock = std::chrono::steady_clock;

    explicit SilentSink(uint32_t rate) : rate(rate), ahead(rate / 20) {}

    size_t write(const int16_t*, size_t frames, std::stop_token stop) override {
        if (written == 0)
            start = Clock::now();
        written += frames;
        // Stay a short buffer ahead of what is being "heard", as a device would.
        const auto due = start + toDuration(written > ahead ? written - ahead : 0);
        std::unique_lock lock(mutex);
        wake.wait_until(lock, stop, due, [] { return false; });
        return stop.stop_requested() ? 0 : frames;
    }

    uint64_t queued() override {
        if (written == 0)
            return 0;
        const auto elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        const auto heard = static_cast<uint64_t>(elapsed * rate);
        return written - std::min(written, heard);
    }

private:
    Clock::duration toDuration(uint64_t frames) const {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(frames) / rate));
    }

    uint32_t rate;
    uint64_t ahead;
    uint64_t written = 0;
    Clock::time_point start;
    std::mutex mutex;
    std::condition_variable_any wake;
};

} // namespace

bool probeDevice() {
    snd_lib_error_set_handler(ignoreMessage);
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, deviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return false;
    snd_pcm_close(pcm);
    return true;
}

void releaseDevice() {
    snd_lib_error_set_handler(nullptr);
}

std::unique_ptr<Sink> openDeviceSink(const StreamFormat& format) {
    snd_pcm_t* pcm = nullptr;
    if (snd_pcm_open(&pcm, deviceName, SND_PCM_STREAM_PLAYBACK, 0) < 0)
        return nullptr;
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                           format.rate, 1, latencyMicroseconds) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<DeviceSink>(pcm, format.channels);
}

std::unique_ptr<Sink> makeSilentSink(const StreamFormat& format) {
    return std::make_unique<SilentSink>(format.rate);
}

} // namespace Audio
