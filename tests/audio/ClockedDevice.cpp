// An ALSA output device that plays in real time and makes no sound: like a sound card it takes samples only
// as fast as its buffer drains at the stream's rate, what it holds is its delay, and it runs dry (an
// underrun) when the writer falls behind. The tests load it under ALSA's file plugin, which records what is
// written, to run the audio layer the way it runs on speakers. It keeps count of what it was given and
// what it has played, for the tests to compare with the position the audio layer reports, and can be lost or
// stall at a point its configuration chooses, or play slowly throughout.
#include "ClockedDevice.h"

#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>
#include <optional>

namespace {

using Clock = std::chrono::steady_clock;

struct ClockedDevice {
    snd_pcm_ioplug_t io{};
    bool running = false;
    Clock::time_point started;
    snd_pcm_uframes_t startedAt = 0; // the hardware position when it started
    uint64_t loseAfter = std::numeric_limits<uint64_t>::max();
    uint64_t stallAfter = std::numeric_limits<uint64_t>::max();
    std::optional<Clock::duration> stallFor; // for good without one
};

ClockedDevice* deviceOf(snd_pcm_ioplug_t* io) {
    return static_cast<ClockedDevice*>(io->private_data);
}

// Counted over the whole time the device is open, across the preparations after an underrun, which start
// ALSA's own positions again from 0. Read by the tests' thread while the writer's thread plays.
struct Counts {
    std::mutex mutex;
    uint64_t written = 0;
    uint64_t writtenAtLastDelay = 0; // written when the writer last asked for the delay
    uint64_t playedBefore = 0;       // up to the current start
    bool running = false;
    Clock::time_point started;
    uint32_t rate = 0;
    bool lost = false;
    Clock::time_point lostAt;
    long pacePercent = 100;
    bool stalled = false;
    Clock::time_point stalledAt;
    Clock::time_point stallEnds;
    uint64_t playedAtStall = 0;
    bool closed = false;
    Clock::time_point closedAt;

    // The seconds of the stream it plays from one instant to the next: none while it stalls.
    double playingSeconds(Clock::time_point from, Clock::time_point to) const {
        Clock::duration playing = to - from;
        if (stalled)
            playing -= std::max(std::min(to, stallEnds) - std::max(from, stalledAt), Clock::duration::zero());
        return std::chrono::duration<double>(playing).count() * double(pacePercent) / 100;
    }

    uint64_t playedBy(Clock::time_point at) const {
        if (!running)
            return playedBefore;
        return std::min(written, playedBefore + static_cast<uint64_t>(playingSeconds(started, at) * rate));
    }
    uint64_t played() const { return playedBy(Clock::now()); }
};

Counts counts;

bool isLost() {
    std::lock_guard lock(counts.mutex);
    return counts.lost;
}

// What it had played stays counted; nothing more is.
void lose(snd_pcm_ioplug_t* io) {
    deviceOf(io)->running = false;
    {
        std::lock_guard lock(counts.mutex);
        counts.playedBefore = counts.played();
        counts.running = false;
        counts.lost = true;
        counts.lostAt = Clock::now();
    }
    snd_pcm_ioplug_set_state(io, SND_PCM_STATE_DISCONNECTED);
}

int start(snd_pcm_ioplug_t* io) {
    if (isLost())
        return -ENODEV;
    ClockedDevice* device = deviceOf(io);
    device->running = true;
    device->started = Clock::now();
    device->startedAt = io->hw_ptr;
    std::lock_guard lock(counts.mutex);
    counts.running = true;
    counts.started = device->started;
    counts.rate = io->rate;
    return 0;
}

// Also the preparation, after which it starts again from the position ALSA resets.
int stop(snd_pcm_ioplug_t* io) {
    if (isLost())
        return -ENODEV;
    deviceOf(io)->running = false;
    std::lock_guard lock(counts.mutex);
    counts.playedBefore = counts.played();
    counts.running = false;
    return 0;
}

// The frames played so far, counted from the opening (the position wraps only at the boundary).
snd_pcm_sframes_t pointer(snd_pcm_ioplug_t* io) {
    if (isLost())
        return -ENODEV;
    const ClockedDevice* device = deviceOf(io);
    if (!device->running)
        return static_cast<snd_pcm_sframes_t>(io->hw_ptr);
    double seconds = 0;
    {
        std::lock_guard lock(counts.mutex);
        seconds = counts.playingSeconds(device->started, Clock::now());
    }
    const auto played = device->startedAt + static_cast<snd_pcm_uframes_t>(seconds * io->rate);
    if (played >= io->appl_ptr)
        return -EPIPE;
    return static_cast<snd_pcm_sframes_t>(played);
}

// What the device reports it holds. A writer asks for it to learn what has been heard, and learns nothing
// of what it writes after that until it asks again, so the counts note what it had been given by then.
int delay(snd_pcm_ioplug_t* io, snd_pcm_sframes_t* held) {
    const snd_pcm_sframes_t played = pointer(io);
    {
        std::lock_guard lock(counts.mutex);
        counts.writtenAtLastDelay = counts.written;
    }
    if (played < 0)
        return static_cast<int>(played);
    *held = static_cast<snd_pcm_sframes_t>(io->appl_ptr) - played;
    return 0;
}

// Lost, or stalled, right after taking the frame that reaches the chosen count, before the writer's next look
// at it.
snd_pcm_sframes_t transfer(snd_pcm_ioplug_t* io, const snd_pcm_channel_area_t*, snd_pcm_uframes_t,
                           snd_pcm_uframes_t size) {
    const ClockedDevice* device = deviceOf(io);
    uint64_t taken = 0;
    bool reached = false;
    {
        std::lock_guard lock(counts.mutex);
        if (counts.lost)
            return -ENODEV;
        taken = std::min<uint64_t>(size, device->loseAfter - counts.written);
        counts.written += taken;
        reached = counts.written == device->loseAfter;
        if (!counts.stalled && counts.written >= device->stallAfter) {
            const auto now = Clock::now();
            counts.playedAtStall = counts.playedBy(now);
            counts.stalled = true;
            counts.stalledAt = now;
            counts.stallEnds = device->stallFor ? now + *device->stallFor : Clock::time_point::max();
        }
    }
    if (reached)
        lose(io);
    return taken > 0 ? static_cast<snd_pcm_sframes_t>(taken) : -ENODEV;
}

// The timer wakes a waiting writer often enough to find room as soon as some has been played.
int pollRevents(snd_pcm_ioplug_t* io, struct pollfd*, unsigned int, unsigned short* revents) {
    uint64_t expirations = 0;
    if (read(io->poll_fd, &expirations, sizeof expirations) < 0 && errno != EAGAIN)
        return -errno;
    *revents = isLost() ? POLLERR : POLLOUT;
    return 0;
}

int close(snd_pcm_ioplug_t* io) {
    {
        std::lock_guard lock(counts.mutex);
        counts.playedBefore = counts.played();
        counts.running = false;
        // Not the opening and closing that only look for a device.
        if (counts.written > 0) {
            counts.closed = true;
            counts.closedAt = Clock::now();
        }
    }
    ::close(io->poll_fd);
    delete deviceOf(io);
    return 0;
}

snd_pcm_ioplug_callback_t makeCallbacks() {
    snd_pcm_ioplug_callback_t callbacks{};
    callbacks.start = start;
    callbacks.stop = stop;
    callbacks.pointer = pointer;
    callbacks.delay = delay;
    callbacks.transfer = transfer;
    callbacks.close = close;
    callbacks.prepare = stop;
    callbacks.poll_revents = pollRevents;
    return callbacks;
}

const snd_pcm_ioplug_callback_t callbacks = makeCallbacks();

int setConstraints(snd_pcm_ioplug_t* io) {
    const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
    const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
    int result = 0;
    if ((result = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 1, access)) < 0 ||
        (result = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats)) < 0 ||
        (result = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2)) < 0 ||
        (result = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000)) < 0 ||
        (result = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 256, 1 << 16)) < 0 ||
        (result = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 1024, 1 << 20)) < 0 ||
        (result = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 64)) < 0)
        return result;
    return 0;
}

} // namespace

extern "C" {

ClockedDeviceCounts clocked_device_counts() {
    std::lock_guard lock(counts.mutex);
    return {counts.written, counts.writtenAtLastDelay, counts.played(), counts.lost,    counts.lostAt,
            counts.stalled, counts.playedAtStall,      counts.closed,   counts.closedAt};
}

SND_PCM_PLUGIN_DEFINE_FUNC(clocked) {
    (void)root;
    if (stream != SND_PCM_STREAM_PLAYBACK)
        return -EINVAL;
    uint64_t loseAfter = std::numeric_limits<uint64_t>::max();
    uint64_t stallAfter = std::numeric_limits<uint64_t>::max();
    std::optional<Clock::duration> stallFor;
    long pacePercent = 100;
    snd_config_iterator_t i, next;
    snd_config_for_each(i, next, conf) {
        snd_config_t* entry = snd_config_iterator_entry(i);
        const char* id = nullptr;
        if (snd_config_get_id(entry, &id) < 0)
            continue;
        if (std::strcmp(id, "comment") == 0 || std::strcmp(id, "type") == 0 || std::strcmp(id, "hint") == 0)
            continue;
        long value = 0;
        if (snd_config_get_integer(entry, &value) < 0 || value <= 0)
            return -EINVAL;
        if (std::strcmp(id, "lose_after") == 0)
            loseAfter = static_cast<uint64_t>(value);
        else if (std::strcmp(id, "stall_after") == 0)
            stallAfter = static_cast<uint64_t>(value);
        else if (std::strcmp(id, "stall_for") == 0)
            stallFor = std::chrono::milliseconds(value);
        else if (std::strcmp(id, "pace_percent") == 0)
            pacePercent = value;
        else
            return -EINVAL;
    }
    const int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (timer < 0)
        return -errno;
    const itimerspec every2ms{{0, 2000000}, {0, 2000000}};
    auto* device = new (std::nothrow) ClockedDevice;
    if (!device || timerfd_settime(timer, 0, &every2ms, nullptr) < 0) {
        ::close(timer);
        delete device;
        return -ENOMEM;
    }
    {
        std::lock_guard lock(counts.mutex);
        counts.written = counts.writtenAtLastDelay = counts.playedBefore = counts.playedAtStall = 0;
        counts.running = counts.lost = counts.stalled = counts.closed = false;
        counts.pacePercent = pacePercent;
    }
    snd_pcm_ioplug_t* io = &device->io;
    io->version = SND_PCM_IOPLUG_VERSION;
    io->name = "clocked test device";
    io->flags = SND_PCM_IOPLUG_FLAG_BOUNDARY_WA;
    io->poll_fd = timer;
    io->poll_events = POLLIN;
    io->callback = &callbacks;
    io->private_data = device;
    device->loseAfter = loseAfter;
    device->stallAfter = stallAfter;
    device->stallFor = stallFor;
    int result = snd_pcm_ioplug_create(io, name, stream, mode);
    if (result < 0) {
        ::close(timer);
        delete device;
        return result;
    }
    if ((result = setConstraints(io)) < 0) {
        snd_pcm_ioplug_delete(io);
        return result;
    }
    *pcmp = io->pcm;
    return 0;
}

SND_PCM_PLUGIN_SYMBOL(clocked)
}
