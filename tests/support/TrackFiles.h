#pragma once

#include "Files.h"

#include "sync/track.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace TestSupport {

// Writes the track file that the sync base "sync" reads for track `name` from the working directory: the
// key count, then row, value and the low byte of the interpolation type per key, all little-endian.
// `name` must need no escaping in a file name (letters, digits, '.' and '_').
inline void writeTrackFile(const std::string& name, std::initializer_list<track_key> keys) {
    std::string bytes;
    const auto put32 = [&bytes](uint32_t word) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<char>((word >> shift) & 0xFFu));
        }
    };
    put32(static_cast<uint32_t>(keys.size()));
    for (const track_key& key : keys) {
        uint32_t value = 0;
        std::memcpy(&value, &key.value, sizeof value);
        put32(static_cast<uint32_t>(key.row));
        put32(value);
        bytes.push_back(static_cast<char>(key.type & 0xFF));
    }
    writeBytes("sync_" + name + ".track", bytes);
}

} // namespace TestSupport
