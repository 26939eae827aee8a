/*
 * Implements the C calls of bass.h over one process-wide Library: a map from nonzero handles to
 * shared Streams, each pairing the decoded format with a Playback, which is the device player or,
 * in the test build, the control clock. BASS_Init and BASS_Free run whole under the lifecycle
 * mutex, so opening and closing the output never overlap. The other calls take the map mutex only
 * briefly and work on a shared_ptr copy, so a stream freed during a call lives until that call
 * returns. Every call except BASS_Start is wrapped by guarded, so an exception becomes its failure
 * value.
 */
#pragma GCC visibility push(default)
#include "bass.h"
#pragma GCC visibility pop

#include "Decoder.h"

#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

// The test build follows a clock the test sets instead of playing.
#ifdef VANTOR_AUDIO_CONTROL_CLOCK
#include "ControlClock.h"
using Playback = Audio::ControlClock;
#else
#include "DevicePlayer.h"
using Playback = Audio::DevicePlayer;
#endif

namespace {

// Members are built in declaration order, so format is read from the decoder before the decoder is
// moved into playback; putting playback first would read through an empty pointer.
struct Stream {
    explicit Stream(std::unique_ptr<Audio::Decoder> decoder)
        : format(decoder->format()), playback(std::move(decoder)) {}

    const Audio::StreamFormat format;
    Playback playback;
};

using Streams = std::unordered_map<DWORD, std::shared_ptr<Stream>>;

struct Library {
    std::mutex lifecycle; // BASS_Init and BASS_Free, whole
    std::mutex mutex;     // the fields below
    bool initialised = false;
    DWORD lastHandle = 0;
    Streams streams;
};

Library& library() {
    static Library instance;
    return instance;
}

std::shared_ptr<Stream> find(DWORD handle) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    if (!lib.initialised)
        return nullptr;
    const auto found = lib.streams.find(handle);
    return found == lib.streams.end() ? nullptr : found->second;
}

// Nothing may escape into a caller that knows no exceptions; a failure is the call's failure value.
template <typename Result, typename Call> Result guarded(Result failure, Call call) noexcept {
    try {
        return call();
    } catch (...) {
        return failure;
    }
}

constexpr QWORD badPosition = static_cast<QWORD>(-1);

} // namespace

// Only device -1 is accepted, and a second call fails until BASS_Free. The map mutex is let go
// while the output opens, so other calls keep failing on the unset flag until it is set.
BOOL BASS_Init(int device, DWORD, DWORD, void*, const void*) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        Library& lib = library();
        std::lock_guard lifecycle(lib.lifecycle);
        {
            std::lock_guard lock(lib.mutex);
            if (lib.initialised || device != -1)
                return FALSE;
        }
        if (!Playback::openOutput())
            return FALSE;
        std::lock_guard lock(lib.mutex);
        lib.initialised = true;
        return TRUE;
    });
}

// The flag is cleared and the map swapped out under the mutex, so new calls fail at once, and the
// streams are then released without holding the mutex.
BOOL BASS_Free(void) {
    return guarded<BOOL>(FALSE, []() -> BOOL {
        Library& lib = library();
        std::lock_guard lifecycle(lib.lifecycle);
        Streams streams;
        {
            std::lock_guard lock(lib.mutex);
            if (!lib.initialised)
                return FALSE;
            lib.initialised = false;
            streams.swap(lib.streams);
        }
        streams.clear(); // stops every play thread before the output goes
        Playback::closeOutput();
        return TRUE;
    });
}

BOOL BASS_Start(void) {
    Library& lib = library();
    std::lock_guard lock(lib.mutex);
    return lib.initialised ? TRUE : FALSE;
}

HSTREAM BASS_StreamCreateFile(BOOL mem, const void* file, QWORD offset, QWORD length, DWORD) {
    return guarded<HSTREAM>(0, [&]() -> HSTREAM {
        Library& lib = library();
        {
            std::lock_guard lock(lib.mutex);
            if (!lib.initialised)
                return 0;
        }
        // Only whole files are offered.
        if (mem || !file || offset != 0 || length != 0)
            return 0;
        // Decoded outside the lock: the scan reads the whole file while other streams go on being read.
        auto decoder = Audio::Decoder::open(static_cast<const char*>(file));
        if (!decoder)
            return 0;
        auto stream = std::make_shared<Stream>(std::move(decoder));

        std::lock_guard lock(lib.mutex);
        // BASS_Free may have run while the file was decoding unlocked; the new stream is then
        // dropped.
        if (!lib.initialised)
            return 0;
        // Skips 0, the failure value, and any handle still in use once the counter wraps: from
        // 4294967295 it steps to 0, which is skipped, then to 1, taken only if free.
        do {
            ++lib.lastHandle;
        } while (lib.lastHandle == 0 || lib.streams.contains(lib.lastHandle));
        lib.streams.emplace(lib.lastHandle, std::move(stream));
        return lib.lastHandle;
    });
}

BOOL BASS_StreamFree(HSTREAM handle) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        Library& lib = library();
        std::shared_ptr<Stream> stream;
        {
            std::lock_guard lock(lib.mutex);
            const auto found = lib.streams.find(handle);
            if (!lib.initialised || found == lib.streams.end())
                return FALSE;
            stream = std::move(found->second);
            lib.streams.erase(found);
        }
        return TRUE; // released here, outside the lock, or by a position read that still holds it
    });
}

BOOL BASS_ChannelPlay(DWORD handle, BOOL restart) {
    return guarded<BOOL>(FALSE, [&]() -> BOOL {
        const auto stream = find(handle);
        return stream && stream->playback.play(restart != FALSE) ? TRUE : FALSE;
    });
}

QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    return guarded<QWORD>(badPosition, [&]() -> QWORD {
        const auto stream = find(handle);
        if (!stream || mode != BASS_POS_BYTE)
            return badPosition;
        // Stereo at 44100 Hz: one second is 44100 frames, times 4 bytes, 176400.
        return stream->playback.positionFrames() * stream->format.bytesPerFrame();
    });
}

double BASS_ChannelBytes2Seconds(DWORD handle, QWORD pos) {
    return guarded<double>(-1.0, [&]() -> double {
        // A rate of 44100 with two channels divides by 176400, so pos 176400 gives 1.0 second.
        const auto stream = find(handle);
        if (!stream)
            return -1.0;
        // One division of two exact integers: the nearest double to the true time.
        return static_cast<double>(pos) /
               static_cast<double>(stream->format.rate * stream->format.bytesPerFrame());
    });
}
