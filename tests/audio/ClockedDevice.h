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
    uint64_t played; // frames it has consumed in real time, never more than were written
    // Configured with `lose_after <frames>`, it is lost, as a sound card that is unplugged, once it has been
    // handed that many: from then on it plays nothing and every call to it fails.
    bool lost;
    std::chrono::steady_clock::time_point lostAt;
};

using ClockedDeviceCountsCall = ClockedDeviceCounts (*)();
constexpr const char* clockedDeviceCountsName = "clocked_device_counts";
