#pragma once

#include "Decoder.h"

#include <cstdint>
#include <memory>

namespace Audio {

// Stands in for playing in the test build: the position is the number of seconds in the file named by
// VANTOR_AUDIO_CLOCK_FILE (0 while there is no such file). Every position read is counted and published
// as it happens: the file named by VANTOR_AUDIO_READS_FILE, emptied by BASS_Init, gets one line
// "<reads> <seconds>" per read, the count so far and the seconds that read returned. BASS_Free leaves
// only the last line ("0 0" when nothing was read).
class ControlClock {
public:
    static bool openOutput();
    static void closeOutput();

    explicit ControlClock(std::unique_ptr<Decoder> decoder);

    bool play(bool) { return true; }
    uint64_t positionFrames();

private:
    uint32_t rate;
    double lastSeconds = 0.0;
};

} // namespace Audio
