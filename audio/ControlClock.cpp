#include "ControlClock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <system_error>

namespace Audio {

namespace {

std::mutex mutex;
std::string clockPath;
std::string readsPath;
uint64_t reads = 0;
constexpr double maxSeconds = 1e9; // keeps the frame count in range

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

} // namespace

bool ControlClock::openOutput() {
    std::lock_guard lock(mutex);
    clockPath = environment("VANTOR_AUDIO_CLOCK_FILE");
    readsPath = environment("VANTOR_AUDIO_READS_FILE");
    reads = 0;
    return true;
}

void ControlClock::closeOutput() {
    std::lock_guard lock(mutex);
    if (!readsPath.empty())
        std::ofstream(readsPath) << reads << '\n';
}

ControlClock::ControlClock(std::unique_ptr<Decoder> decoder) : rate(decoder->format().rate) {}

uint64_t ControlClock::positionFrames() {
    std::lock_guard lock(mutex);
    ++reads;
    std::ifstream file(clockPath);
    if (!file) {
        lastSeconds = 0.0;
    } else {
        // A file caught half-written keeps the time it last held.
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const size_t start = std::min(text.find_first_not_of(" \t\r\n"), text.size());
        double seconds = 0.0;
        // Read as written whatever the program's locale.
        const auto parsed = std::from_chars(text.data() + start, text.data() + text.size(), seconds);
        if (parsed.ec == std::errc() && std::isfinite(seconds))
            lastSeconds = std::clamp(seconds, 0.0, maxSeconds);
    }
    return static_cast<uint64_t>(std::llround(lastSeconds * rate));
}

} // namespace Audio
