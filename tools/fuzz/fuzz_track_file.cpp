// Feeds arbitrary bytes to the track file reader, then samples and edits what it kept. Besides the
// sanitizers' findings it stops on keys that are not exactly the complete keys the input holds.

#include "sync/device.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const uint8_t* input;
size_t input_size;

// Every open made through the device's hook reads the fuzz input, whatever path is asked for.
FILE* open_input(const char*, const char* mode) {
    // fmemopen refuses an empty buffer.
    if (input_size == 0)
        return fopen("/dev/null", mode);
    return fmemopen(const_cast<uint8_t*>(input), input_size, mode);
}

int32_t le32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void check_keys(const sync_track* t) {
    // The check models the input as a signed 32-bit little-endian key count followed by 9-byte
    // keys, and only whole keys count: 22 bytes hold (22 - 4) / 9 = 2 keys, so a count of 5
    // expects 2.
    int64_t whole = input_size >= 4 ? static_cast<int64_t>((input_size - 4) / 9) : 0;
    int64_t count = input_size >= 4 ? le32(input) : 0;
    // A count of zero or below, which includes any count whose last byte is 0x80 or more, expects
    // no keys, and then keys must also be null.
    int64_t expected = count <= 0 ? 0 : (count < whole ? count : whole);
    if (t->num_keys != expected || (t->num_keys == 0) != (t->keys == nullptr))
        abort();
    for (int32_t k = 0; k < t->num_keys; ++k) {
        // Each key is a row, four value bytes compared bitwise so that NaN payloads must match
        // too, and a type byte.
        const uint8_t* key = input + 4 + 9 * static_cast<size_t>(k);
        if (t->keys[k].row != le32(key) || memcmp(&t->keys[k].value, key + 4, 4) != 0 ||
            t->keys[k].type != static_cast<int8_t>(key[8]))
            abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    input = data;
    input_size = size;
    sync_device* d = sync_create_device("fuzz");
    if (!d)
        return 0;
    d->io_cb.open = open_input;
    sync_track* t = sync_get_track(d, "track");
    if (t) {
        check_keys(t);
        // Writing to a volatile keeps the compiler from dropping sampling calls whose results are
        // otherwise unused.
        volatile double sink = 0.0;
        for (int32_t k = 0; k < t->num_keys; ++k) {
            double row = t->keys[k].row;
            sink = sink + sync_get_val(t, row - 0.5) + sync_get_val(t, row) + sync_get_val(t, row + 0.75);
        }
        sink = sink + sync_get_val(t, 1e300) + sync_get_val(t, -1e300) + sync_get_val(t, NAN);
        if (t->num_keys > 0) {
            // Flipping the low bit moves the copy to the adjacent row, 6 to 7 or 7 to 6, which may
            // or may not already hold a key.
            track_key k = t->keys[t->num_keys / 2];
            k.row ^= 1;
            sync_set_key(t, &k);
            sync_del_key(t, t->keys[0].row);
            sync_del_key(t, k.row);
            sink = sink + sync_get_val(t, k.row + 0.5);
        }
    }
    sync_destroy_device(d);
    return 0;
}
