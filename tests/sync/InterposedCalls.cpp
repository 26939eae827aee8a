/*
 * Puts wrappers in front of the C library's fsync, stat, posix_fallocate, open, fchmod, fchown,
 * fsetxattr, fremovexattr, chmod, readlink and lstat. Each wrapper looks up the next definition
 * once through dlsym(RTLD_NEXT) and passes the call on unchanged while the Interposed settings it
 * reads are unset. Tests set those globals to record syncs, to refuse calls, and to swap in a pipe
 * or another name once. madeFiles ties the descriptors open returned to names, so that later
 * rights changes can be reported.
 */
#include "InterposedCalls.h"

#include "Files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <map>

namespace Interposed {

const char* watched = nullptr;
std::vector<Synced> synced;
const char* pipeSwappedIn = nullptr;
std::optional<FallocateStandIn> fallocateStandIn;
std::vector<Range> refusedFallocations;
int unreadableFallocations = 0;
std::optional<NameSwap> nameSwap;
bool nameSwapFailed = false;
std::optional<std::vector<std::string>> refusedCreations;
std::function<void(const std::string&, const char*)> madeFileMoment;

} // namespace Interposed

using namespace Interposed;

namespace {

// One shot: the setting is cleared before the swap, so only the first look at or open of that name
// gets the pipe. A failed swap ends the process with status 2 rather than letting the test go on
// without it.
void swapInPipe(const char* path) {
    if (!pipeSwappedIn || strcmp(path, pipeSwappedIn) != 0)
        return;
    pipeSwappedIn = nullptr;
    if (unlink(path) != 0 || mkfifo(path, 0666) != 0)
        _exit(2);
}

void swapName(const char* path, SwapMoment moment) {
    if (!nameSwap || nameSwap->at != path || nameSwap->when != moment)
        return;
    // Copied and cleared first, so each swap runs at most once. seteuid(0) works only where the
    // saved set-user-ID is root. The saver's effective user is restored before the save goes on,
    // or else the process ends.
    const NameSwap swap = *nameSwap;
    nameSwap.reset();
    const uid_t saver = geteuid();
    const bool root = seteuid(0) == 0;
    nameSwapFailed = !root || rename(swap.in.c_str(), swap.at.c_str()) != 0;
    if (root && seteuid(saver) != 0)
        _exit(2);
}

// The names of the files opened with O_CREAT while madeFileMoment is set, by their descriptors.
std::map<int, std::string> madeFiles;

// Each call that changes who may open a file made by an open with O_CREAT, just before it does.
void beforeRightsChange(int fd, const char* moment) {
    if (!madeFileMoment)
        return;
    if (const auto made = madeFiles.find(fd); made != madeFiles.end())
        madeFileMoment(made->second, moment);
}

} // namespace

extern "C" int fsync(int fd) {
    static const auto next = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    struct stat status;
    // Pairs each synced descriptor with the watched file's bytes just before the real fsync. A
    // failed fstat records nothing but still syncs.
    if (watched && fstat(fd, &status) == 0) {
        const std::string held = TestSupport::readBytes(watched);
        synced.push_back({S_ISDIR(status.st_mode), status.st_dev, status.st_ino, {held.begin(), held.end()}});
    }
    return next(fd);
}

extern "C" int stat(const char* path, struct stat* status) noexcept {
    static const auto next = reinterpret_cast<int (*)(const char*, struct stat*)>(dlsym(RTLD_NEXT, "stat"));
    const int result = next(path, status);
    swapInPipe(path);
    return result;
}

extern "C" int posix_fallocate(int fd, off_t offset, off_t length) {
    static const auto next =
        reinterpret_cast<int (*)(int, off_t, off_t)>(dlsym(RTLD_NEXT, "posix_fallocate"));
    if (!fallocateStandIn)
        return next(fd, offset, length);
    const FallocateStandIn standIn = *fallocateStandIn;
    // Errors are returned, not set in errno, as posix_fallocate reports them.
    if (offset < 0 || length <= 0) {
        refusedFallocations.push_back({offset, length});
        return EINVAL;
    }
    if (!standIn.emulated)
        return offset + length > standIn.room ? ENOSPC : next(fd, offset, length);
    struct stat status;
    if (fstat(fd, &status) != 0)
        return errno;
    const off_t block = status.st_blksize > 0 ? status.st_blksize : 4096;
    // One byte per block, placed so that the last falls on the range's last byte: offset 0, length
    // 10000 and block 4096 give 1807, 5903 and 9999.
    for (off_t at = offset + (length - 1) % block; at < offset + length; at += block) {
        if (at < status.st_size) {
            unsigned char byte;
            const ssize_t got = pread(fd, &byte, 1, at);
            if (got == -1) {
                // Only EBADF, which a descriptor that is not open for reading gets, is counted.
                unreadableFallocations += errno == EBADF;
                return errno;
            }
            // A nonzero byte inside the file shows the block holds data already; a zero byte, or
            // one past the end, is written as zero.
            if (got == 1 && byte != 0)
                continue;
        }
        // Bytes before this one stay written, so running out of room can leave the file longer
        // than it was.
        if (at >= standIn.room)
            return ENOSPC;
        if (pwrite(fd, "", 1, at) != 1)
            return errno;
    }
    return 0;
}

// A pipe is put at the name just before it is opened; a swap of names comes just before or after.
extern "C" int open(const char* path, int flags, ...) {
    static const auto next = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
    mode_t mode = 0;
    // O_TMPFILE holds O_DIRECTORY, which comes without a mode.
    if ((flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    // Refused before any swap and without the real open, so nothing is made under the name.
    if (refusedCreations && (flags & (O_CREAT | O_EXCL)) == (O_CREAT | O_EXCL)) {
        refusedCreations->push_back(path);
        errno = EEXIST;
        return -1;
    }
    swapInPipe(path);
    if ((flags & O_ACCMODE) != O_RDONLY && !(flags & O_PATH))
        swapName(path, SwapMoment::BeforeOpenForWriting);
    const int fd = next(path, flags, mode);
    swapName(path, SwapMoment::AfterFirstLook);
    if (madeFileMoment && fd != -1) {
        // A reused descriptor must not keep the name of a file it no longer refers to.
        madeFiles.erase(fd);
        if (flags & O_CREAT) {
            // The callback may call functions that change errno, which the caller of open may
            // still read.
            const int error = errno;
            madeFiles[fd] = path;
            madeFileMoment(path, "right after it was made");
            errno = error;
        }
    }
    return fd;
}

extern "C" int fchmod(int fd, mode_t mode) noexcept {
    static const auto next = reinterpret_cast<int (*)(int, mode_t)>(dlsym(RTLD_NEXT, "fchmod"));
    beforeRightsChange(fd, "just before its mode was changed");
    return next(fd, mode);
}

extern "C" int fchown(int fd, uid_t user, gid_t group) noexcept {
    static const auto next = reinterpret_cast<int (*)(int, uid_t, gid_t)>(dlsym(RTLD_NEXT, "fchown"));
    beforeRightsChange(fd, "just before its owner was changed");
    return next(fd, user, group);
}

extern "C" int fsetxattr(int fd, const char* name, const void* value, size_t size, int flags) noexcept {
    static const auto next =
        reinterpret_cast<int (*)(int, const char*, const void*, size_t, int)>(dlsym(RTLD_NEXT, "fsetxattr"));
    beforeRightsChange(fd, "just before its ACL was set");
    return next(fd, name, value, size, flags);
}

extern "C" int fremovexattr(int fd, const char* name) noexcept {
    static const auto next = reinterpret_cast<int (*)(int, const char*)>(dlsym(RTLD_NEXT, "fremovexattr"));
    beforeRightsChange(fd, "just before its ACL was removed");
    return next(fd, name);
}

extern "C" int chmod(const char* path, mode_t mode) noexcept {
    static const auto next = reinterpret_cast<int (*)(const char*, mode_t)>(dlsym(RTLD_NEXT, "chmod"));
    // Compared with the exact text given to open, so another spelling of the same path is not
    // reported.
    if (madeFileMoment) {
        for (const auto& [fd, name] : madeFiles) {
            if (name == path) {
                madeFileMoment(name, "just before its mode was changed");
                break;
            }
        }
    }
    return next(path, mode);
}

extern "C" ssize_t readlink(const char* path, char* buffer, size_t size) noexcept {
    static const auto next =
        reinterpret_cast<ssize_t (*)(const char*, char*, size_t)>(dlsym(RTLD_NEXT, "readlink"));
    const ssize_t length = next(path, buffer, size);
    // Swapped after the real call, so the look itself sees the old entry and the swap lands before
    // whatever follows it.
    swapName(path, SwapMoment::AfterFirstLook);
    return length;
}

extern "C" int lstat(const char* path, struct stat* status) noexcept {
    static const auto next = reinterpret_cast<int (*)(const char*, struct stat*)>(dlsym(RTLD_NEXT, "lstat"));
    const int result = next(path, status);
    swapName(path, SwapMoment::AfterFirstLook);
    return result;
}
