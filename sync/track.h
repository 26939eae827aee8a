#pragma once

#include <cstdint>

// How the value moves from a key to the next one. The underlying type is fixed so that any number
// the editor or a track file delivers can be stored; unknown types sample to 0.0 up to the next key.
enum key_type : int32_t {
    KEY_STEP = 0,
    KEY_LINEAR = 1,
    KEY_SMOOTH = 2,
    KEY_QUADRATIC = 3,
};

struct track_key {
    int32_t row;
    float value;
    key_type type;
};

// Keys are kept in strictly increasing row order.
struct sync_track {
    char* name;
    track_key* keys;
    int32_t num_keys;
};

// Index of the key at `row`, or the bitwise complement of the index where such a key would go.
int sync_find_key(const sync_track* t, int row);
double sync_get_val(const sync_track* t, double row);
int sync_set_key(sync_track* t, const track_key* k);
int sync_del_key(sync_track* t, int row);
