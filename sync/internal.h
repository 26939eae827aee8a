#pragma once

#include "device.h"

// Only for the library itself and its tests.

// Makes text safe inside a file name. The result lives in a process-wide buffer until the next call.
const char* path_encode(const char* text);

// The file a track is read from and saved to; the result lives in a process-wide buffer until the next call.
const char* sync_track_path(const char* base, const char* name);

int fetch_track_data(sync_device* d, sync_track* t);

// The file operations' default open: fopen's, for reading, of a regular file only, and never waiting, also
// where a pipe has been put at the path.
FILE* open_track_file(const char* path, const char* mode);

// Gives `t`, which has no keys yet, the keys of its file at `path`, read through `io`.
void read_track_file(const sync_file_callbacks& io, const char* path, sync_track* t);
