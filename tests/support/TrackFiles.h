#pragma once

#include "Files.h"

#include "sync/track.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace TestSupport {

// The bytes of a track file of the `count` keys at `keys`: the key count, then row, value and the low byte
// of the interpolation type per key, all little-endian.
inline std::string trackFileBytes(const track_key* keys, size_t count) {
    std::string bytes;
    const auto put32 = [&bytes](uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<char>((word >> shift) & 0xFFu));
        }
    };
    put32(static_cast<uint32_t>(count));
    for (size_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        std::memcpy(&value, &keys[i].value, sizeof value);
        put32(static_cast<uint32_t>(keys[i].row));
        put32(value);
        bytes.push_back(static_cast<char>(keys[i].type & 0xFF));
    }
    return bytes;
}

// Writes the track file that the sync base "sync" reads for track `name` from the working directory.
// `name` must need no escaping in a file name (letters, digits, '.' and '_').
inline void writeTrackFile(const std::string& name, std::initializer_list<track_key> keys) {
    writeBytes("sync_" + name + ".track", trackFileBytes(keys.begin(), keys.size()));
}

} // namespace TestSupport
