#include "ControlClock.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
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
double lastReturned = 0.0;
constexpr double maxSeconds = 1e9; // keeps the frame count in range

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Written beside the file and renamed over it: a test polling the file reads either line whole.
void publishReads() {
    if (readsPath.empty())
        return;
    char line[64];
    char* end = std::to_chars(line, line + sizeof line, reads).ptr;
    *end++ = ' ';
    end = std::to_chars(end, line + sizeof line - 1, lastReturned).ptr; // shortest form that reads back
    *end++ = '\n';
    const std::string partial = readsPath + ".part";
    std::ofstream(partial).write(line, end - line);
    std::error_code ignored;
    std::filesystem::rename(partial, readsPath, ignored);
}

} // namespace

bool ControlClock::openOutput() {
    std::lock_guard lock(mutex);
    clockPath = environment("VANTOR_AUDIO_CLOCK_FILE");
    readsPath = environment("VANTOR_AUDIO_READS_FILE");
    reads = 0;
    lastReturned = 0.0;
    return true;
}

void ControlClock::closeOutput() {
    std::lock_guard lock(mutex);
    publishReads();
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
    lastReturned = lastSeconds;
    publishReads();
    return static_cast<uint64_t>(std::llround(lastSeconds * rate));
}

} // namespace Audio
