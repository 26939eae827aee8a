#pragma once

#include "sync/track.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

// Writes a track file for the sync base "sync" in the working directory: the key count, then row, value
// and interpolation type per key, little-endian as this machine stores them.
inline void writeTrackFile(const std::string& name, std::initializer_list<track_key> keys) {
    FILE* file = std::fopen(("sync_" + name + ".track").c_str(), "wb");
    ASSERT_NE(file, nullptr) << name;
    const int32_t count = static_cast<int32_t>(keys.size());
    std::fwrite(&count, 4, 1, file);
    for (const track_key& key : keys) {
        const uint8_t type = static_cast<uint8_t>(key.type);
        std::fwrite(&key.row, 4, 1, file);
        std::fwrite(&key.value, 4, 1, file);
        std::fwrite(&type, 1, 1, file);
    }
    std::fclose(file);
}
