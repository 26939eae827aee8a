/*
 * Provides the two outputs a play thread writes to: one on the sound system's default device,
 * opened without blocking and with a 100 ms buffer, and a silent one that takes every frame at
 * once. probeDevice installs a handler that swallows the library's messages and checks that the
 * device opens, and releaseDevice puts the library's own handling back. DeviceSink turns the sound
 * system's results into the Sink contract: a count of frames taken, 0 after a wait or a recovered
 * error, and none once the device has failed.
 */
#include "Sink.h"

#include <alsa/asoundlib.h>

#include <algorithm>

namespace Audio {

namespace {

// The library prints nothing of its own, and the sound system reports a missing device at length.
void ignoreMessage(const char*, int, const char*, int, const char*, ...) {}

constexpr const char* deviceName = "default";
constexpr unsigned latencyMicroseconds = 100000;
constexpr int waitStep = 50; // milliseconds

class DeviceSink : public Sink {
public:
    explicit DeviceSink(snd_pcm_t* pcm) : pcm(pcm) {}
    ~DeviceSink() override {
        snd_pcm_drop(pcm);
        snd_pcm_close(pcm);
    }

    // A full device answers -EAGAIN on this non-blocking handle; the wait of up to 50 ms then
    // returns 0, so the caller looks at the output before it tries again. Any other error, or a
    // failed wait, goes to a silent recovery; when that works, 0 is returned and the same frames
    // are offered again on the next try.
    std::optional<size_t> write(const int16_t* samples, size_t frames) override {
        const snd_pcm_sframes_t written = snd_pcm_writei(pcm, samples, frames);
        if (written > 0)
            return static_cast<size_t>(written);
        int error = static_cast<int>(written);
        if (written == 0 || written == -EAGAIN) {
            error = snd_pcm_wait(pcm, waitStep);
            if (error >= 0)
                return 0;
        }
        if (snd_pcm_recover(pcm, error, 1) < 0)
            return std::nullopt;
        return 0;
    }

    std::optional<Queued> queued() override {
        snd_pcm_sframes_t delay = 0;
        const int result = snd_pcm_delay(pcm, &delay);
        const snd_pcm_state_t state = snd_pcm_state(pcm);
        // Only an underrun has played everything; a device that is gone may have held anything.
        if (result == -EPIPE || state == SND_PCM_STATE_XRUN)
            return Queued{0, false};
        if (result < 0 || (state != SND_PCM_STATE_PREPARED && state != SND_PCM_STATE_RUNNING))
            return std::nullopt;
        // Delay is the count of frames queued but not yet heard; a negative value counts as 0. A
        // prepared device is waiting to be filled, so it holds frames but reports them as not
        // playing.
        return Queued{static_cast<uint64_t>(std::max<snd_pcm_sframes_t>(delay, 0)),
                      state == SND_PCM_STATE_RUNNING};
    }

    // A device still only prepared at the end would hold a short tail unplayed, since nothing more
    // comes to fill it; starting it here lets the drain loop see those frames play out.
    void finish() override {
        if (snd_pcm_state(pcm) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(pcm);
    }

private:
    snd_pcm_t* pcm;
};

// The player keeps it to the clock.
class SilentSink : public Sink {
public:
    std::optional<size_t> write(const int16_t*, size_t frames) override { return frames; }
    // It holds nothing and always claims to play, so the player's own clock limit is what paces
    // it.
    std::optional<Queued> queued() override { return Queued{0, true}; }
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
    if (snd_pcm_open(&pcm, deviceName, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0)
        return nullptr;
    // The 1 lets the sound system resample to a rate the device supports, and the latency sets the
    // 100 ms buffer.
    if (snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, format.channels,
                           format.rate, 1, latencyMicroseconds) < 0) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return std::make_unique<DeviceSink>(pcm);
}

std::unique_ptr<Sink> makeSilentSink() {
    return std::make_unique<SilentSink>();
}

} // namespace Audio
