#pragma once

#include "Decoder.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace Audio {

// Where a playing stream's samples go.
class Sink {
public:
    virtual ~Sink() = default;

    // Queues interleaved frames, waiting while the output is full. Returns the frames taken: fewer than
    // given when the output failed or a stop was requested.
    virtual size_t write(const int16_t* samples, size_t frames, std::stop_token stop) = 0;
    // Frames queued but not heard yet.
    virtual uint64_t queued() = 0;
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
