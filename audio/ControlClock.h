#pragma once

#include "Decoder.h"

#include <cstdint>
#include <memory>

namespace Audio {

// Stands in for playing in the test build: the position is the number of seconds in the file named by
// VANTOR_AUDIO_CLOCK_FILE (0 while there is no such file), and every position read is counted; BASS_Free
// writes the count to the file named by VANTOR_AUDIO_READS_FILE.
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
