#pragma once

#include "sync/track.h"

#include <istream>
#include <string>
#include <vector>

namespace Timeline {

constexpr int RowsPerBeat = 8;
constexpr int BeatsPerBar = 4;

struct Track {
    std::string name;
    std::vector<track_key> keys; // strictly increasing rows
};

// Reads the readable timeline (see timeline.txt for the format). Throws std::runtime_error naming the
// source and line for anything it cannot take: unknown words, bad numbers or positions, keys out of
// order, a track named twice, keys before the first track.
std::vector<Track> parse(std::istream& in, const std::string& sourceName);

// Writes every track as "<base>_<track>.track" in `directory` through the sync library, replacing
// whatever files of those names are there. Throws std::runtime_error when a file is not written whole.
void writeTrackFiles(const std::vector<Track>& tracks, const std::string& directory, const char* base);

} // namespace Timeline
