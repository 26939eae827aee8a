#pragma once

#include <cstddef>
#include <cstdio>

#include "track.h"

// The file operations through which track files are read. sync_create_device installs fread, fclose and an
// open of the library's own that opens a regular file only, never waiting on a pipe put in its place.
struct sync_file_callbacks {
    FILE* (*open)(const char* path, const char* mode);
    size_t (*read)(void* buffer, size_t size, size_t count, FILE* stream);
    int (*close)(FILE* stream);
};

struct sync_device {
    char* base; // already passed through path_encode
    sync_track** tracks;
    size_t num_tracks;
    int row;  // last row reported to the editor, -1 before the first report
    int sock; // editor connection, -1 when there is none
    sync_file_callbacks io_cb;
};

// Any of the three may be null.
struct sync_editor_callbacks {
    void (*pause)(void* param, int flag);
    void (*set_row)(void* param, int row);
    int (*is_playing)(void* param);
};

sync_device* sync_create_device(const char* base);
void sync_destroy_device(sync_device* d);

// The track of that name, read from its file (or asked from the editor while connected) the first time;
// anything but a regular file reads as a track without keys.
// Null only when memory runs out; sampling a null track gives 0.0.
sync_track* sync_get_track(sync_device* d, const char* name);

// Writes every track to its file in the working directory, through its links as an open for writing would
// follow them, and lands wherever such an open would write the file. A file of the saver's (the effective
// user's) is replaced by a new one once all of that is on disk, which gets the old file's group, access ACL
// and permission bits, not its set-ID bits. Where it cannot be replaced so, the file is rewritten in place,
// keeping its owner, group, ACL and mode, as an open for writing keeps them: another user's file, a folder
// closed to new files (by its mode or by a read-only mount), a file mounted at its name, a disk or quota with
// no room for a second file, a group or an ACL the new file cannot take.
//
// A rewrite writes a byte only once the file system has given it all the room it takes: the blocks it writes
// over that the file shares with another file (a copy that cp made on XFS, say) are made its own; on any file
// system but ext2/3/4, XFS, tmpfs and ramfs, which write over a file's blocks where they lie, overwriting a
// block may take a new one (on btrfs, and behind an overlay or a FUSE mount, say), and there the whole new
// length is taken past the file's end, without making the file longer where the file system can, and given
// back just before the writes, by cutting the file to its own length and punching out what lies past it
// (fuse2fs frees it only so); and the new length is reserved. A track that cannot have that room, for want of
// space or of quota, keeps its old keys whole. So does a track whose file would be longer than the process's
// soft file-size limit (RLIMIT_FSIZE): nothing of it is written, and no write of the save raises SIGXFSZ.
// Where the room past the end can only be taken by making the file longer (through a FUSE mount that refuses
// fallocate, such as bindfs or unionfs), the old and the new lengths together must be within that limit, else
// the track keeps its old file. An I/O error or a crash in the middle of a rewrite may leave it mixed, and
// where overwriting a block may take a new one, so may another program that fills the disk between the room
// being given back and the writes.
//
// Three corners hold less. Through a FUSE mount that refuses fallocate, making the file longer and cutting it
// back proves the room without keeping it: a nearly full btrfs under it may, rarely, refuse the writes all
// the same and leave the file mixed. Through such a mount over a btrfs quota or a btrfs of mixed block groups
// at its limit, a file made longer for room that is not there cannot always be cut back (a quota at its limit
// refuses even to shorten a file): the track keeps its old keys whole, followed by zero bytes, which a read
// ignores. And an overlay whose file still lies in its lower layer copies it up as the rewrite opens it for
// writing, under the size limit: an old file longer than the limit raises SIGXFSZ in that open, which ends a
// program that leaves the signal at its default action, before a byte is written and with the old file whole.
//
// A file of the saver's that has another name is never rewritten in place: it is replaced, or else skipped;
// where the new file cannot take its group or its ACL, it gets no ACL, and its group and the others get only
// the rights that both the old file's others and every user of its group class had. A track is skipped where
// its file is not a regular file the saver may write, or where the file itself, or a link that the track's
// path ends in (or one that such a link leads to), lies in a sticky folder open to all and is neither the
// saver's nor that folder owner's, whether the kernel's protection of such folders is on or not. A link in a
// folder on the way is followed by the kernel, which refuses it by the same rule only where
// fs.protected_symlinks is on. A new file gets the mode and ACL fopen(..., "wb") would give it; until the
// file a save writes has its final rights, it is open to the saver alone.
void sync_save_tracks(const sync_device* d);

int sync_connect(sync_device* d, const char* host, unsigned short port);
int sync_tcp_connect(sync_device* d, const char* host, int port);

// Applies every command the editor has sent and reports `row` while playing; -1 once disconnected.
int sync_update(sync_device* d, int row, const sync_editor_callbacks* cb, void* param);
