#pragma once

#include "Decoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace Audio {

// What an output holds at one look: frames queued but not heard yet, and whether they are being heard, so
// that the sound moves on until the next look (a device is silent until it is filled far enough to start).
struct Queued {
    uint64_t frames;
    bool playing;
};

// Where a playing stream's samples go.
class Sink {
public:
    virtual ~Sink() = default;

    // Queues as many of the interleaved frames as the output has room for. With no room it waits a moment
    // for some and takes none, so that the caller looks at the output between tries. None when the output
    // failed.
    virtual std::optional<size_t> write(const int16_t* samples, size_t frames) = 0;
    // None when the output cannot tell, having failed: what it held may or may not have been heard.
    virtual std::optional<Queued> queued() = 0;
    // Lets queued frames play out even when the output has not been filled far enough to start by itself.
    virtual void finish() {}
};

// Silences the sound system's messages and tells whether the default device can be opened at all.
bool probeDevice();
// Restores the sound system's own message handling.
void releaseDevice();

// The default device set up for this format; null when it cannot be opened.
std::unique_ptr<Sink> openDeviceSink(const StreamFormat& format);
// Takes every frame at once and drops it.
std::unique_ptr<Sink> makeSilentSink();

} // namespace Audio
