#pragma once

#include <chrono>
#include <cstdint>

// What the clocked test device has been through since it was last opened, at one instant. The tests reach
// it in the loaded device module by the name below.
struct ClockedDeviceCounts {
    uint64_t written; // frames handed to the device
    // Frames handed to it when the writer last asked for its delay, what it still holds: of these, the
    // writer knows what has been played since.
    uint64_t writtenAtLastDelay;
    // Frames it has consumed in real time, never more than were written; configured with
    // `pace_percent <percent>`, at that share of the stream's rate.
    uint64_t played;
    // Configured with `lose_after <frames>`, it is lost, as a sound card that is unplugged, once it has been
    // handed that many: from then on it plays nothing and every call to it fails.
    bool lost;
    std::chrono::steady_clock::time_point lostAt;
    // Configured with `stall_after <frames>`, it stalls once it has been handed that many, as a device whose
    // clock stops: it plays nothing, so that its buffer, once full, takes no more, and it reports no error,
    // for `stall_for <milliseconds>` or, without that, for good.
    bool stalled; // the stall has begun (it may be over)
    uint64_t playedAtStall;
    // Closed after it was handed frames: at the end of the play, or when the writer gives it up. It plays
    // nothing more.
    bool closed;
    std::chrono::steady_clock::time_point closedAt;
};

using ClockedDeviceCountsCall = ClockedDeviceCounts (*)();
constexpr const char* clockedDeviceCountsName = "clocked_device_counts";
