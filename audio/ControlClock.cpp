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

#include <fcntl.h>
#include <unistd.h>

namespace Audio {

namespace {

std::mutex mutex;
std::string clockPath;
int readsFile = -1;
uint64_t reads = 0;
double lastReturned = 0.0;
constexpr double maxSeconds = 1e9; // keeps the frame count in range

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// Appended with one write: the file only grows while the program runs, so a reader sees whole lines up
// to the last newline. Rewriting the file in place could be read half-done, and replacing it by a rename
// costs a hundred times more per frame.
void publishRead() {
    if (readsFile < 0)
        return;
    char line[64];
    char* end = std::to_chars(line, line + sizeof line, reads).ptr;
    *end++ = ' ';
    end = std::to_chars(end, line + sizeof line - 1, lastReturned).ptr; // shortest form that reads back
    *end++ = '\n';
    [[maybe_unused]] const ssize_t written = write(readsFile, line, static_cast<size_t>(end - line));
}

} // namespace

bool ControlClock::openOutput() {
    std::lock_guard lock(mutex);
    clockPath = environment("VANTOR_AUDIO_CLOCK_FILE");
    const std::string readsPath = environment("VANTOR_AUDIO_READS_FILE");
    if (!readsPath.empty())
        readsFile = open(readsPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
    reads = 0;
    lastReturned = 0.0;
    return true;
}

void ControlClock::closeOutput() {
    std::lock_guard lock(mutex);
    if (readsFile < 0)
        return;
    // Only the last read stays: the count is what a reader after the run wants.
    if (ftruncate(readsFile, 0) == 0)
        publishRead();
    close(readsFile);
    readsFile = -1;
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
    publishRead();
    return static_cast<uint64_t>(std::llround(lastSeconds * rate));
}

} // namespace Audio
