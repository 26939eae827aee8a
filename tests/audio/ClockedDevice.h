#pragma once

#include <cstdint>

// What the clocked test device has been through since it was last opened, at one instant. The tests reach
// it in the loaded device module by the name below.
struct ClockedDeviceCounts {
    uint64_t written; // frames handed to the device
    // Frames handed to it when the writer last asked for its delay, what it still holds: of these, the
    // writer knows what has been played since.
    uint64_t writtenAtLastDelay;
    uint64_t played; // frames it has consumed in real time, never more than were written
};

using ClockedDeviceCountsCall = ClockedDeviceCounts (*)();
constexpr const char* clockedDeviceCountsName = "clocked_device_counts";
