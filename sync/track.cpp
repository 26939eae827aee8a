#include "track.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

int sync_find_key(const sync_track* t, int row) {
    if (!t || t->num_keys <= 0)
        return -1;
    int lo = 0;
    int hi = t->num_keys;
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        if (t->keys[mid].row < row)
            lo = mid + 1;
        else if (t->keys[mid].row > row)
            hi = mid;
        else
            return mid;
    }
    return -1 - lo;
}

double sync_get_val(const sync_track* t, double row) {
    if (!t || t->num_keys <= 0)
        return 0.0;
    const track_key* first = &t->keys[0];
    const track_key* last = &t->keys[t->num_keys - 1];

    // Converting a double outside the int range is undefined; such rows lie before or after every key.
    double whole = std::floor(row);
    if (!(whole >= INT_MIN))
        return first->value;
    if (whole > INT_MAX)
        return last->value;

    int idx = sync_find_key(t, static_cast<int>(whole));
    if (idx < 0) {
        if (idx == -1)
            return first->value;
        idx = -idx - 2;
    }
    if (idx >= t->num_keys - 1)
        return last->value;

    const track_key& k0 = t->keys[idx];
    const track_key& k1 = t->keys[idx + 1];
    // 64 bits: rows far apart overflow an int. A pair out of order only comes from a damaged file;
    // it holds the earlier key's value instead of dividing by zero or a negative span.
    int64_t span = static_cast<int64_t>(k1.row) - k0.row;
    if (span <= 0)
        return k0.value;
    double t01 = (row - k0.row) / static_cast<double>(span);
    double y0 = k0.value;
    double dy = static_cast<float>(k1.value - k0.value);
    switch (k0.type) {
    case KEY_STEP:
        return y0;
    case KEY_LINEAR:
        return y0 + t01 * dy;
    case KEY_SMOOTH:
        return y0 + dy * (t01 * t01 * (3.0 - 2.0 * t01));
    case KEY_QUADRATIC:
        return y0 + dy * (t01 * t01);
    default:
        return 0.0;
    }
}

int sync_set_key(sync_track* t, const track_key* k) {
    if (!t)
        return -1;
    int idx = sync_find_key(t, k->row);
    if (idx >= 0) {
        t->keys[idx] = *k;
        return 0;
    }
    idx = -idx - 1;
    int n = t->num_keys > 0 ? t->num_keys : 0;
    if (n == INT_MAX)
        return -1;
    void* grown = realloc(t->keys, sizeof(track_key) * (static_cast<size_t>(n) + 1));
    if (!grown)
        return -1;
    t->keys = static_cast<track_key*>(grown);
    memmove(t->keys + idx + 1, t->keys + idx, sizeof(track_key) * static_cast<size_t>(n - idx));
    t->keys[idx] = *k;
    t->num_keys = n + 1;
    return 0;
}

int sync_del_key(sync_track* t, int row) {
    int idx = sync_find_key(t, row);
    if (idx < 0)
        return -1;
    size_t n = static_cast<size_t>(t->num_keys);
    if (n == 1) {
        free(t->keys);
        t->keys = nullptr;
        t->num_keys = 0;
        return 0;
    }
    track_key removed = t->keys[idx];
    size_t after = n - static_cast<size_t>(idx) - 1;
    memmove(t->keys + idx, t->keys + idx + 1, sizeof(track_key) * after);
    void* shrunk = realloc(t->keys, sizeof(track_key) * (n - 1));
    if (!shrunk) {
        // Put the key back so that a failure leaves the track as it was.
        memmove(t->keys + idx + 1, t->keys + idx, sizeof(track_key) * after);
        t->keys[idx] = removed;
        return -1;
    }
    t->keys = static_cast<track_key*>(shrunk);
    t->num_keys = static_cast<int32_t>(n - 1);
    return 0;
}
