#pragma once

// The C library calls that the track file tests interpose, to see what a save does and when, to make its
// calls fail, and to do what another user would do at the worst moment for a save or a load. Each call is
// the C library's own while its settings here are unset.

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace Interposed {

// What a save made durable, and when: every fsync of this process passes here while `watched` names a file,
// and notes what the descriptor was and what that file held at the time.
struct Synced {
    bool directory;
    dev_t device;
    ino_t inode;
    std::vector<unsigned char> watchedHeld;
};
extern const char* watched;
extern std::vector<Synced> synced;

// A pipe put in place of a file between a look at it and its open: `pipeSwappedIn` is replaced by a pipe no
// one writes to once stat has looked at it, or else as it is about to be opened.
extern const char* pipeSwappedIn;

// posix_fallocate as the C library makes it where the file system has none of its own (ramfs, NFS version 3):
// it reads a byte in each block of the range that the file holds already, and writes a zero byte there where
// that byte is zero or past the end, so it cannot work through a descriptor not open for reading (EBADF).
// Past `room` bytes the disk is full (ENOSPC), once what came before is written. Where not `emulated`, it
// fails at once where the range passes `room`, as a file system's own does, and is the C library's own
// elsewhere. Stands in while `fallocateStandIn` is set. As the real call does, it refuses a negative offset
// or a length of zero or less (EINVAL), and notes each such range in `refusedFallocations`. Each emulated
// call that could not read is counted in `unreadableFallocations`.
struct FallocateStandIn {
    bool emulated;
    off_t room;
};
struct Range {
    off_t offset;
    off_t length;
};
extern std::optional<FallocateStandIn> fallocateStandIn;
extern std::vector<Range> refusedFallocations;
extern int unreadableFallocations;

// Another user's rename at the worst moment for a save: `in` is renamed over `at` once, as root, which a
// saving child can become again, at the moment `when` says. `nameSwapFailed` tells whether that rename
// failed.
enum class SwapMoment {
    // Once the name was first read as a link, looked at or opened, whichever comes first.
    AfterFirstLook,
    // Just before the name is first opened for writing.
    BeforeOpenForWriting,
};
struct NameSwap {
    std::string at;
    std::string in;
    SwapMoment when;
};
extern std::optional<NameSwap> nameSwap;
extern bool nameSwapFailed;

// While set, every open with O_CREAT and O_EXCL fails as though a file had that name (EEXIST), and the name
// is added here.
extern std::optional<std::vector<std::string>> refusedCreations;

// Called while set with the name of each file an open with O_CREAT opened, right after that open, and again
// just before each fchmod, fchown, fsetxattr or fremovexattr of that open's descriptor or chmod of the name:
// so with all the rights the file has had, as no other call changes them. `moment` says which it is.
extern std::function<void(const std::string& name, const char* moment)> madeFileMoment;

} // namespace Interposed
