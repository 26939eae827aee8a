// Reading and saving track files. A load reads a regular file only, and never waits on a pipe put in its
// place. A save writes a new file beside the old one and moves it over the old one once all of it is on disk.
// It lands wherever opening the old file for writing would, and keeps who may use it (its owner, its group,
// its ACL) as that open would: it rewrites the old file in place where the folder, a mount at its name or a
// full disk allow nothing else, or where the new file could not be given all of who may use the old one, and
// only once the file system has given the room the rewrite takes, so that a full disk or a quota leaves the
// old keys whole. A track whose file would pass the process's file-size limit is not written at all.
// Track files may lie in folders that other users write in: a save follows the links at the end of a path,
// and opens what they lead to, only as the kernel's protection of sticky folders open to all would let it, be
// that protection on or off; the links in the folders on the way are the kernel's to follow.

#include "device.h"
#include "internal.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kKeyBytes = 9;

int32_t read_le32(const unsigned char* bytes) {
    uint32_t bits = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                    static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return static_cast<int32_t>(bits);
}

void write_le32(unsigned char* bytes, uint32_t bits) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(bits >> (8 * i));
}

// Reads the keys a file announces, but never more than it holds: the array grows with the keys
// actually read, so a huge count in a tiny file costs nothing. A key cut short is dropped.
void read_keys(const sync_file_callbacks& io, FILE* f, sync_track* t) {
    unsigned char count_bytes[4];
    if (io.read(count_bytes, 1, sizeof count_bytes, f) != sizeof count_bytes)
        return;
    int32_t count = read_le32(count_bytes);
    if (count <= 0)
        return;

    track_key* keys = nullptr;
    int32_t capacity = 0;
    int32_t n = 0;
    while (n < count) {
        unsigned char bytes[kKeyBytes];
        if (io.read(bytes, 1, kKeyBytes, f) != kKeyBytes)
            break;
        if (n == capacity) {
            int32_t wanted = capacity == 0 ? 16 : (capacity > count / 2 ? count : capacity * 2);
            if (wanted > count)
                wanted = count;
            void* grown = realloc(keys, sizeof(track_key) * static_cast<size_t>(wanted));
            if (!grown) {
                // Out of memory: an empty track rather than a part of its keys.
                free(keys);
                return;
            }
            keys = static_cast<track_key*>(grown);
            capacity = wanted;
        }
        track_key& k = keys[n++];
        k.row = read_le32(bytes);
        uint32_t value_bits = static_cast<uint32_t>(read_le32(bytes + 4));
        memcpy(&k.value, &value_bits, sizeof k.value);
        k.type = static_cast<key_type>(static_cast<int8_t>(bytes[8]));
    }
    if (n == 0) {
        free(keys);
        return;
    }
    if (n < capacity) {
        void* shrunk = realloc(keys, sizeof(track_key) * static_cast<size_t>(n));
        if (shrunk)
            keys = static_cast<track_key*>(shrunk);
    }
    t->keys = keys;
    t->num_keys = n;
}

bool write_keys(FILE* f, const sync_track* t) {
    unsigned char count[4];
    write_le32(count, static_cast<uint32_t>(t->num_keys));
    if (fwrite(count, 1, sizeof count, f) != sizeof count)
        return false;
    for (int32_t k = 0; k < t->num_keys; ++k) {
        unsigned char bytes[kKeyBytes];
        uint32_t value_bits;
        memcpy(&value_bits, &t->keys[k].value, sizeof value_bits);
        write_le32(bytes, static_cast<uint32_t>(t->keys[k].row));
        write_le32(bytes + 4, value_bits);
        bytes[8] = static_cast<unsigned char>(t->keys[k].type);
        if (fwrite(bytes, 1, kKeyBytes, f) != kKeyBytes)
            return false;
    }
    return true;
}

// The length of the folder part of `path`, its last '/' included; 0 where it has none.
int folder_length(const char* path) {
    const char* slash = strrchr(path, '/');
    return slash ? static_cast<int>(slash + 1 - path) : 0;
}

// Creates a file of its own beside `file`, named after it with "-tmp" and random letters and digits, so
// that no other user can take its names beforehand. path_encode never writes a '-' before a lower-case
// letter, so no track file can have that name. It is made with `mode`, which the kernel narrows by the umask
// or by the folder's default ACL.
int create_temporary(const char* file, char* temporary, size_t size, mode_t mode) {
    static const char characters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    int directory = folder_length(file);
    // Cut so that the name still fits in a directory entry, suffix included.
    int kept = static_cast<int>(strnlen(file + directory, NAME_MAX - 16));
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        char suffix[sizeof random + 1];
        for (size_t i = 0; i < sizeof random; ++i)
            suffix[i] = characters[random[i] % (sizeof characters - 1)];
        suffix[sizeof random] = '\0';
        snprintf(temporary, size, "%.*s%.*s-tmp%s", directory, file, kept, file + directory, suffix);
        int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd != -1 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// The length of the track's file once saved.
off_t saved_size(const sync_track* t) {
    return 4 + static_cast<off_t>(kKeyBytes) * t->num_keys;
}

// Writes the whole track through `fd` from its start, cuts off whatever an older and longer file held
// beyond it, and closes it. 0 when every write, the cut, the flush to the disk and the close succeeded, else
// the error of the first that failed.
int write_and_close(int fd, const sync_track* t) {
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        int error = errno;
        close(fd);
        return error;
    }
    errno = 0;
    bool written = write_keys(f, t) && fflush(f) == 0 && ftruncate(fileno(f), saved_size(t)) == 0 &&
                   fsync(fileno(f)) == 0;
    int error = written ? 0 : (errno != 0 ? errno : EIO);
    if (fclose(f) != 0 && error == 0)
        error = errno != 0 ? errno : EIO;
    return error;
}

void folder_of(const char* file, char* folder, size_t size) {
    int length = folder_length(file);
    if (length == 0)
        snprintf(folder, size, ".");
    else
        snprintf(folder, size, "%.*s", length == 1 ? 1 : length - 1, file); // "/" stays whole
}

// A rename lives in its folder, which a crash may lose unless it too is on disk.
void sync_folder(const char* file) {
    char folder[PATH_MAX];
    folder_of(file, folder, sizeof folder);
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd == -1)
        return;
    fsync(fd);
    close(fd);
}

// Why a new file could not be made, written or given the old one's name where an open for writing would
// still write the old file, so that a rewrite in place is the way left: the folder's refusal, a read-only
// mount of the folder with the file mounted writable in it, a mount at the file's name, or no room for a
// second file. Where the disk has no room for the new keys either, the rewrite stops before a byte is written
// and the old file is kept whole. After any other error (an I/O error, say) the save is skipped.
bool refused_but_writable(int error) {
    return error == EACCES || error == EPERM || error == EROFS || error == EBUSY || error == ENOSPC ||
           error == EDQUOT;
}

// A file of the saver's own that has another name may be another file of the saver's, linked in at the
// track's name by whoever may write in the folder: it is only ever replaced, never written into. Another
// user's file is written as an open for writing would write it, whatever its names: a name elsewhere gives
// no one a way in that the file itself does not.
bool may_rewrite_in_place(const struct stat& status) {
    return status.st_uid != geteuid() || status.st_nlink <= 1;
}

// The rule of the kernel's protection of sticky folders open to all: whether an entry of `owner`'s at `path`
// may be used, which there only the effective user's own entries and the folder owner's may, so that no
// other user chooses what a save writes. The kernel applies it to the links it follows
// (fs.protected_symlinks) and to an existing regular file opened with O_CREAT, as fopen(..., "wb") opens it
// (fs.protected_regular). The save follows the links at the end of a path itself and opens its files past
// that protection, so it applies the rule to those itself, whether the protection is on or not. A link in a
// folder on the way is the kernel's to follow, and is judged only where fs.protected_symlinks is on.
bool may_use(const char* path, uid_t owner) {
    if (owner == geteuid())
        return true;
    char folder[PATH_MAX];
    folder_of(path, folder, sizeof folder);
    struct stat folder_status;
    if (stat(folder, &folder_status) != 0)
        return false;
    const mode_t sticky_and_open = S_ISVTX | S_IWOTH;
    return (folder_status.st_mode & sticky_and_open) != sticky_and_open || owner == folder_status.st_uid;
}

// Reserves the first `size` bytes of the file open at `fd`, which holds `old_size`. Where posix_fallocate is
// emulated (ramfs, NFS version 3, many FUSE file systems) it reads the file, which a write-only descriptor
// cannot (EBADF): there only the bytes past the old end are reserved, which it does without reading, as the
// ones before are the file's already. A failed reservation may have made the file longer: it is cut back.
bool reserve(int fd, off_t old_size, off_t size) {
    int error = posix_fallocate(fd, 0, size);
    if (error == EBADF)
        error = size > old_size ? posix_fallocate(fd, old_size, size - old_size) : 0;
    struct stat now;
    if (error != 0 && fstat(fd, &now) == 0 && now.st_size > old_size)
        ftruncate(fd, old_size);
    return error == 0;
}

// Whether the soft file-size limit of the process lets it write a file of `size` bytes. A write past the
// limit raises SIGXFSZ, whose default action ends the program: the caller's dispositions are left alone, and
// what would pass the limit is not written at all.
bool within_size_limit(off_t size) {
    struct rlimit limit;
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           static_cast<rlim_t>(size) <= limit.rlim_cur;
}

// Whether writing over a file's blocks on `system` writes them where they lie, so that a rewrite takes no
// more room than the reservation of its new length: XFS only once the file's blocks are its own. Any other
// file system, one behind an overlay or a FUSE mount among them, may take a new block for each one written
// over.
bool writes_over_blocks_where_they_lie(const struct statfs& system) {
    const unsigned long type = static_cast<unsigned long>(system.f_type) & 0xffffffffUL;
    return type == EXT4_SUPER_MAGIC || type == XFS_SUPER_MAGIC || type == TMPFS_MAGIC || type == RAMFS_MAGIC;
}

// Whether the file system has given the room that writing `size` bytes over the file open at `fd`, which
// holds `old_size`, takes beyond the reservation of the new length. Writing over a block that the file shares
// with another (a copy that shares its blocks, as cp makes one on XFS) takes a new one: the blocks that the
// writes go over are first made the file's own, where the file system can share them. Where writing over a
// block may take a new one, the file system may also count free room too loosely to be asked: there the whole
// new length is taken past the file's end, which counts against a quota too, and given back just before the
// writes by cutting the file to its own length and punching out what lies past it. That take leaves the
// file's length alone, so that no size limit stops it; where the file system cannot take room so (a FUSE
// mount that refuses fallocate), the file is made longer for it, but only as far as the size limit lets it be
// written. That proves the room without keeping it: a nearly full btrfs under such a mount may still, rarely,
// refuse the writes. False where the room could not be had. Either way the file then holds what it held, and
// is as long as it was unless the cut was refused, as a btrfs quota at its limit refuses even to shorten a
// file: its old bytes are then followed by zero bytes. The cut changes its modification time.
bool take_room_to_rewrite(int fd, off_t old_size, off_t size) {
    const off_t overwritten = std::min(old_size, size);
    if (overwritten > 0 && fallocate(fd, FALLOC_FL_UNSHARE_RANGE, 0, overwritten) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return false;
    struct statfs system;
    if (fstatfs(fd, &system) != 0)
        return false;
    if (writes_over_blocks_where_they_lie(system))
        return true;
    bool taken = fallocate(fd, FALLOC_FL_KEEP_SIZE, old_size, size) == 0;
    if (!taken && (errno == EOPNOTSUPP || errno == ENOSYS))
        taken = within_size_limit(old_size + size) && posix_fallocate(fd, old_size, size) == 0;
    const bool cut = ftruncate(fd, old_size) == 0;
    // fuse2fs keeps the blocks past the end through the cut, and frees them only when they are punched out.
    // The cut frees them elsewhere, where the punch then finds nothing; one refused is no failure.
    fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, old_size, size);
    return cut && taken;
}

// The way left where no file can be made beside the old one, be written or take its name (a folder its user
// may not write in, a sticky one where the file is the folder owner's, a mount at the file's name, a full
// disk), or where a new file could not be given who may use the old one. The room the writes take is had from
// the file system and the new length reserved before a byte is overwritten, so a full disk or a quota leaves
// the old keys whole (followed by zero bytes where a file made longer for the room could not be cut back); a
// crash or an I/O error in the middle of the writes may still leave old, new and reserved zero bytes mixed,
// and so may, rarely, a nearly full btrfs behind a FUSE mount that refuses fallocate. Behind an overlay whose
// file still lies in its lower layer, the open copies the file up under the file-size limit: an old file
// longer than the limit raises SIGXFSZ there, before a byte is written.
void rewrite_in_place(const char* file, const sync_track* t) {
    // Not blocking, and nothing written before the file is known to be a regular one: it may have been
    // replaced by a pipe since it was looked at. Open for reading too where the mode allows, for the
    // reservation's sake.
    const int flags = O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(file, O_RDWR | flags);
    if (fd == -1 && errno == EACCES)
        fd = open(file, O_WRONLY | flags);
    if (fd == -1)
        return;
    // Judged again as opened: the folder's owner may have put another user's file at the name meanwhile.
    struct stat now;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || !may_use(file, now.st_uid) ||
        !may_rewrite_in_place(now) || !take_room_to_rewrite(fd, now.st_size, saved_size(t)) ||
        !reserve(fd, now.st_size, saved_size(t))) {
        close(fd);
        return;
    }
    write_and_close(fd, t);
}

// The file that opening `path` for writing would write: the links at its end followed, also to a file that
// does not exist yet. False where the links go round or nest too deep, or where one of them may not be
// followed, as that open would fail. The links in the folders of each path are left to the kernel.
bool follow_links(const char* path, char* file, size_t size) {
    if (snprintf(file, size, "%s", path) >= static_cast<int>(size))
        return false;
    for (int links = 0; links < 40; ++links) {
        // The owner judged and the text read come through one descriptor, so they are those of one link,
        // whatever is put at its name meanwhile. The link's folder is looked up by name.
        int fd = open(file, O_PATH | O_NOFOLLOW | O_CLOEXEC);
        if (fd == -1)
            return true; // nothing at all there
        struct stat status;
        bool looked = fstat(fd, &status) == 0;
        if (looked && !S_ISLNK(status.st_mode)) {
            close(fd);
            return true; // no link
        }
        char link_text[PATH_MAX];
        ssize_t length =
            looked && may_use(file, status.st_uid) ? readlinkat(fd, "", link_text, sizeof link_text - 1) : -1;
        close(fd);
        if (length == -1)
            return false;
        link_text[length] = '\0';
        // A relative link text is taken from the link's own folder.
        int folder = link_text[0] == '/' ? 0 : folder_length(file);
        char next[PATH_MAX];
        if (snprintf(next, sizeof next, "%.*s%s", folder, file, link_text) >= static_cast<int>(sizeof next) ||
            snprintf(file, size, "%s", next) >= static_cast<int>(size))
            return false;
    }
    return false;
}

constexpr char kAccessAcl[] = "system.posix_acl_access";

// The access ACL of `file` as the file system keeps it, empty where the file has none; false where it could
// not be read.
bool read_access_acl(const char* file, std::vector<char>& acl) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        ssize_t size = lgetxattr(file, kAccessAcl, nullptr, 0);
        if (size == -1) {
            acl.clear();
            return errno == ENODATA || errno == ENOTSUP;
        }
        acl.resize(static_cast<size_t>(size));
        size = lgetxattr(file, kAccessAcl, acl.data(), acl.size());
        if (size != -1) {
            acl.resize(static_cast<size_t>(size));
            return true;
        }
        if (errno != ERANGE) // else it grew meanwhile
            return false;
    }
    return false;
}

// Takes the access ACL off the file open at `fd`; true also where it had none or its file system keeps none.
bool drop_access_acl(int fd) {
    return fremovexattr(fd, kAccessAcl) == 0 || errno == ENODATA || errno == ENOTSUP;
}

// The rights that every user of the group class of `file`, looked at as `old`, has: its group's bits, and
// where it has an ACL, those of the owning group and of each named user and group, under the mask, which
// the group's bits are then. None where the ACL cannot be read.
mode_t rights_of_whole_group_class(const char* file, const struct stat& old) {
    // The file system's form of an ACL: a version, then tag, permissions and id per entry, all little-endian.
    constexpr size_t kHeaderBytes = 4, kEntryBytes = 8;
    constexpr unsigned kVersion = 2, kUser = 0x02, kOwningGroup = 0x04, kGroup = 0x08;
    std::vector<char> acl;
    if (!read_access_acl(file, acl))
        return 0;
    mode_t rights = (old.st_mode >> 3) & 07;
    if (acl.empty())
        return rights;
    const auto bytes = reinterpret_cast<const unsigned char*>(acl.data());
    if (acl.size() < kHeaderBytes || (acl.size() - kHeaderBytes) % kEntryBytes != 0 ||
        static_cast<unsigned>(read_le32(bytes)) != kVersion)
        return 0;
    for (size_t at = kHeaderBytes; at < acl.size(); at += kEntryBytes) {
        const unsigned tag = bytes[at] | bytes[at + 1] << 8;
        if (tag == kUser || tag == kOwningGroup || tag == kGroup)
            rights &= bytes[at + 2] & 07;
    }
    return rights;
}

// Gives the new file open at `fd`, the saver's, who may use the old one, `file`, which was looked at as
// `old` and is the saver's too: its group, its access ACL or none, and its permission bits; a set-user-ID
// or set-group-ID bit is not carried over. True where all of it was given. It stops at the first that
// cannot be: the old file's rights for the group class, given to another group, or beside an ACL it lacks,
// would let in others than the old file did.
bool give_rights_of(int fd, const char* file, const struct stat& old) {
    struct stat now;
    if (fstat(fd, &now) != 0 ||
        (now.st_gid != old.st_gid && fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0))
        return false;
    // The ACL before the permission bits, which setting it changes. Where the old file has none, the new
    // one may still have been given the entries of the folder's default ACL: they go.
    std::vector<char> acl;
    if (!read_access_acl(file, acl))
        return false;
    if (!acl.empty() ? fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) != 0 : !drop_access_acl(fd))
        return false;
    return fchmod(fd, old.st_mode & 0777) == 0;
}

// Gives the new file open at `fd` the owner's bits of `file`, looked at as `old`, and, for its group class
// and the others, only the rights that the old file's others and every user of its group class had. Any ACL
// the new file has (the entries of the folder's default ACL, say) goes first, else it would still shut out or
// let in the users it names.
bool give_only_shared_rights(int fd, const char* file, const struct stat& old) {
    if (!drop_access_acl(fd))
        return false;
    const mode_t shared = old.st_mode & rights_of_whole_group_class(file, old);
    return fchmod(fd, (old.st_mode & 0700) | shared << 3 | shared) == 0;
}

// Writes the track to a new file and moves that over the old one only once all of it is on disk, so a
// failed save (a full disk, say) leaves the old file as it was. A track whose file would pass the size limit
// is not written at all, as the write past it would end the program.
void save_track(const char* path, const sync_track* t) {
    if (!within_size_limit(saved_size(t)))
        return;
    // A link is followed where writing through it would follow it: the link stays and the file it names is
    // replaced, or made when there is none yet.
    char file[PATH_MAX];
    if (!follow_links(path, file, sizeof file))
        return;
    // What could not be opened for writing is skipped, and a pipe or a device is never replaced.
    struct stat old;
    bool exists = stat(file, &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || !may_use(file, old.st_uid) ||
                   faccessat(AT_FDCWD, file, W_OK, AT_EACCESS) != 0))
        return;
    // Another user's file stays that user's, as it would through an open for writing.
    if (exists && old.st_uid != geteuid()) {
        rewrite_in_place(file, t);
        return;
    }

    // A new track file is made as fopen(..., "wb") would make it, the umask or the folder's default ACL
    // applied: whoever may open it then may open the saved file too. One that replaces another is open to
    // the saver alone until it has the old file's rights.
    char temporary[PATH_MAX + NAME_MAX + 1];
    int fd = create_temporary(file, temporary, sizeof temporary, exists ? 0600 : 0666);
    if (fd == -1) {
        if (exists && refused_but_writable(errno))
            rewrite_in_place(file, t);
        return;
    }
    // Where the new file cannot have all of the old one's rights, the old file is rewritten in place, unless
    // it may only be replaced. Then the group class's rights would go to another group or past an ACL, and
    // the others' to the users whom the old group class kept out: the new file's group and others get only
    // what both the old file's others and every user of its group class had, which lets no one in who was
    // not, and takes from no one what anyone may keep.
    if (exists && !give_rights_of(fd, file, old) &&
        (may_rewrite_in_place(old) || !give_only_shared_rights(fd, file, old))) {
        close(fd);
        unlink(temporary);
        rewrite_in_place(file, t); // which leaves alone a file it may not rewrite
        return;
    }
    int error = write_and_close(fd, t);
    if (error == 0 && rename(temporary, file) != 0)
        error = errno;
    if (error != 0) {
        unlink(temporary);
        if (exists && refused_but_writable(error))
            rewrite_in_place(file, t);
        return;
    }
    sync_folder(file);
}

} // namespace

FILE* open_track_file(const char* path, const char* mode) {
    if (mode[0] != 'r') {
        errno = EINVAL;
        return nullptr;
    }
    // Not blocking, so that a pipe put at the path opens at once, to be refused as all but a regular file is.
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd == -1)
        return nullptr;
    struct stat status;
    int flags = fcntl(fd, F_GETFL);
    FILE* f = nullptr;
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && flags != -1 &&
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        f = fdopen(fd, mode);
    if (!f)
        close(fd);
    return f;
}

void read_track_file(const sync_file_callbacks& io, const char* path, sync_track* t) {
    // Keys come from regular files only: opening a pipe waits for a writer, and a device may never end. The
    // library's own open looks at what it opened; for a caller's the path is looked at first, and one that
    // names nothing is still left to it, which need not read the file system.
    if (io.open != open_track_file) {
        struct stat status;
        if (stat(path, &status) == 0 && !S_ISREG(status.st_mode))
            return;
    }
    FILE* f = io.open(path, "rb");
    if (!f)
        return;
    read_keys(io, f, t);
    io.close(f);
}

void sync_save_tracks(const sync_device* d) {
    for (size_t i = 0; i < d->num_tracks; ++i)
        save_track(sync_track_path(d->base, d->tracks[i]->name), d->tracks[i]);
}
