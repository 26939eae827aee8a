#include "BoundedChild.h"
#include "ChildProcess.h"
#include "InterposedCalls.h"
#include "LoopDevice.h"
#include "TempWorkDir.h"
#include "TrackFiles.h"
#include "sync/device.h"
#include "sync/internal.h"

#include <acl/libacl.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <malloc.h>
#include <sched.h>
#include <sys/acl.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

// Bit-exact, so that a value that changed in its last bit, or a NaN, compares as it should.
static bool operator==(const track_key& a, const track_key& b) {
    return a.row == b.row && memcmp(&a.value, &b.value, sizeof a.value) == 0 && a.type == b.type;
}

namespace {

using Bytes = std::vector<unsigned char>;

struct DeviceDeleter {
    void operator()(sync_device* d) const { sync_destroy_device(d); }
};
using Device = std::unique_ptr<sync_device, DeviceDeleter>;

Device makeDevice(const char* base) {
    Device d(sync_create_device(base));
    EXPECT_NE(d, nullptr);
    return d;
}

std::vector<track_key> keysOf(const sync_track* t) {
    return {t->keys, t->keys + t->num_keys};
}

constexpr uid_t kOtherUser = 65534;
// A user other than the saver and the file's owner.
constexpr uid_t kThirdUser = 65533;

// Saves as `user` (and the group of that number), with `realUser` as the real user when given. The saved
// set-user-ID stays the test's own only so that the child can remove what its test made before it leaves.
std::string saveAs(uid_t user, const sync_device* d, std::optional<uid_t> realUser = std::nullopt) {
    const uid_t own = geteuid();
    const gid_t ownGroup = getegid();
    const uid_t real = realUser.value_or(user);
    if (user == own && real == getuid()) {
        sync_save_tracks(d);
        return "";
    }
    if (setgroups(0, nullptr) != 0 || setresgid(user, user, ownGroup) != 0 || setresuid(real, user, own) != 0)
        return "cannot become user " + std::to_string(user) + "\n";
    sync_save_tracks(d);
    if (setresuid(own, own, own) != 0 || setresgid(ownGroup, ownGroup, ownGroup) != 0)
        return "cannot become the test's own user again\n";
    return "";
}

// Saves as another user when the test runs as root, whom no file mode stops; else as the test's own user.
std::string saveAsAnotherUser(const sync_device* d) {
    return saveAs(geteuid() == 0 ? kOtherUser : geteuid(), d);
}

// The bytes in hexadecimal, the first 32 of a longer file only.
std::string hex(const Bytes& bytes) {
    std::string text;
    for (size_t i = 0; i < bytes.size() && i < 32; ++i) {
        char digits[4];
        snprintf(digits, sizeof digits, "%02x ", bytes[i]);
        text += digits;
    }
    if (bytes.size() > 32)
        text += "... ";
    return std::to_string(bytes.size()) + " bytes " + text;
}

// The mode's permission and set-ID bits, as chmod takes them.
std::string octal(mode_t mode) {
    char digits[8];
    snprintf(digits, sizeof digits, "%04o", static_cast<unsigned>(mode & 07777));
    return digits;
}

// Empty when `file` holds `expected`, else what it holds.
std::string contentProblem(const std::string& file, const Bytes& expected) {
    const std::string bytes = TestSupport::readBytes(file);
    const Bytes held(bytes.begin(), bytes.end());
    if (held == expected)
        return "";
    return file + " holds " + hex(held) + "instead of " + hex(expected) + "\n";
}

// Empty when the track `name` read back from its file on a new device has `keys` keys.
std::string keyCountProblem(const char* name, int32_t keys) {
    sync_device* d = sync_create_device("sync");
    int32_t held = sync_get_track(d, name)->num_keys;
    sync_destroy_device(d);
    if (held == keys)
        return "";
    return std::string(name) + " reads back with " + std::to_string(held) + " keys instead of " +
           std::to_string(keys) + "\n";
}

void setKeys(sync_track* t, int count) {
    for (int row = 0; row < count; ++row) {
        track_key k{row, 0.25f * static_cast<float>(row), KEY_LINEAR};
        ASSERT_EQ(sync_set_key(t, &k), 0);
    }
}

// One key: row 16, value 0.5, linear.
const Bytes kOneKeyFile = {0x01, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x01};
// The two keys setKeys makes: row 0, value 0.0 and row 1, value 0.25, both linear.
const Bytes kTwoKeyFile = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                           0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3E, 0x01};
// Those two and a third: row 2, value 0.5, linear.
const Bytes kThreeKeyFile = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                             0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x3E, 0x01,
                             0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x01};
// Two other keys, as long as those of kTwoKeyFile: rows 16 and 17, value 0.5, linear.
const Bytes kOtherTwoKeyFile = {0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                0x3F, 0x01, 0x11, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x01};

// The file of a track of `count` keys, rows 0 on, each of the value `value` gives its row, linear.
Bytes trackFileOf(int count, float (*value)(int row)) {
    std::vector<track_key> keys;
    for (int row = 0; row < count; ++row)
        keys.push_back({row, value(row), KEY_LINEAR});
    const std::string bytes = TestSupport::trackFileBytes(keys.data(), keys.size());
    return {bytes.begin(), bytes.end()};
}

// The values setKeys gives, and others.
float quarterOfRow(int row) {
    return 0.25f * static_cast<float>(row);
}
float half(int) {
    return 0.5f;
}

TEST(PathEncode, KeepsPlainBytesAndEscapesTheRest) {
    const struct {
        std::string text;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"camera.fov_2", "camera.fov_2"},
        {"a b/c-d", "a-20b-2Fc-2Dd"},
        {"\xC3\xA9", "-C3-A9"},
        {std::string(4096, 'x'), std::string(4095, 'x')},
        {std::string(1366, ' '),
         [] {
             std::string s;
             for (int i = 0; i < 1365; ++i)
                 s += "-20";
             return s;
         }()},
        {std::string(4092, 'x') + " ", std::string(4092, 'x') + "-20"},
        // An escape that does not fit stops the encoding, even though later letters would fit.
        {std::string(4093, 'x') + " yz", std::string(4093, 'x')},
    };
    for (const auto& c : cases)
        EXPECT_EQ(path_encode(c.text.c_str()), c.expected) << "input of " << c.text.size() << " bytes";
}

TEST(PathEncode, TrackPathIsCutAtTheBufferSize) {
    std::string base(4090, 'b');
    EXPECT_EQ(sync_track_path(base.c_str(), "abcdef"), base + "_abcd");
}

struct SizedTrack {
    const char* name;
    int keys;
    bool fits;
};

// Saved again under a file-size limit: the writes of "long" fail part-way, those of "short" only at the
// end, as it fits in the stream's buffer; the other two tracks fit.
const SizedTrack kSizedTracks[] = {
    {"before", 3, true}, {"long", 2000, false}, {"short", 460, false}, {"after", 3, true}};

// A folder its user may not write in, so that no new file can be made there.
const char kClosedFolder[] = "closed";

// A folder in which a save cannot make a new file beside the track file, or give it that file's name.
struct ClosedFolder {
    const char* what;
    const char* folder;
    mode_t folderMode;
    bool saversFile;                // else the test's own user's
    std::optional<mode_t> fileMode; // none: the track has no file there
    Bytes old;                      // what the file holds before the save
    Bytes expected;                 // and after it
};

// A track file rewritten in place in a folder closed to new files, where `standIn` reserves the new length.
struct Reservation {
    const char* what;
    mode_t fileMode;
    Bytes old;
    int keys; // of the track saved
    Interposed::FallocateStandIn standIn;
    Bytes expected;
};

constexpr uid_t kRoot = 0;

// A track file in the folder "sticky", open to all.
struct StickyFile {
    const char* what;
    uid_t folderOwner;
    mode_t folderMode;
    uid_t fileOwner;
    mode_t fileMode;
    bool hardLinked; // from a folder of the file owner's, where it is "third/file"
    uid_t saver;
    std::optional<uid_t> realSaver; // when not the saver
    bool saved;
};

// A track file reached through a link that lies in the folder "links" and leads to "files/fade.track", in
// a folder only the saver may write.
struct LinkedTrack {
    const char* what;
    uid_t folderOwner; // of "links"
    mode_t folderMode;
    uid_t linkOwner;
    // Of a second link, which the first leads to, in a sticky folder of root's open to all.
    std::optional<uid_t> nextLinkOwner;
    uid_t saver;
    bool fileExists;
    bool followed;
    std::optional<uid_t> realSaver = std::nullopt; // when not the saver
};

// A save of "fade" by the owner of its file in the folder "shared", open to all, under `umask`.
struct WatchedSave {
    const char* what;
    mode_t umask;
    std::optional<mode_t> oldMode; // none: the track has no file yet
    mode_t finalMode;
    const char* folderDefaultAcl = nullptr; // where set
};

// Where the names that a save tries for its new file are learned, and the save that must succeed runs.
enum class NamesLearned {
    InTheSaver,             // both in the saving process
    InACopy,                // the names in a copy of the saving process, the save in that process
    InCopiesOfOneProcessId, // each in a copy that has the process ID 1 in a namespace of its own
};

// What `work` returns (a std::string) in a copy of this process made now, none where the copy failed. With
// `firstOfItsOwnProcessIds` the copy is the first process of a process ID namespace of its own, and so has
// the process ID 1, as every such copy does.
template <typename Work> std::optional<std::string> outputOfCopy(bool firstOfItsOwnProcessIds, Work work) {
    int ends[2];
    if (pipe(ends) != 0)
        return std::nullopt;
    const pid_t copy = fork();
    if (copy == 0) {
        close(ends[0]);
        // The process that makes the namespace stays outside it: its first child is the first one inside.
        if (firstOfItsOwnProcessIds) {
            const pid_t first = unshare(CLONE_NEWPID) == 0 ? fork() : -1;
            int status = 0;
            if (first == -1 || (first > 0 && (waitpid(first, &status, 0) != first || !WIFEXITED(status))))
                _exit(1);
            if (first > 0)
                _exit(WEXITSTATUS(status));
        }
        const std::string text = work();
        _exit(write(ends[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(ends[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; copy > 0 && (got = read(ends[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<size_t>(got));
    close(ends[0]);
    int status = 0;
    if (copy <= 0 || waitpid(copy, &status, 0) != copy || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return text;
}

// Runs `work` in a child process; true when it returned true there.
template <typename Work> bool inChild(Work work) {
    const pid_t child = fork();
    if (child == 0)
        _exit(work() ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Who a process runs as: its user, its primary group and the other groups it is a member of.
struct Account {
    uid_t user;
    gid_t group;
    std::vector<gid_t> otherGroups;
};

// Becomes `a` for good, from root or from a process that can become root again.
bool become(const Account& a) {
    return (geteuid() == 0 || seteuid(0) == 0) &&
           setgroups(a.otherGroups.size(), a.otherGroups.data()) == 0 &&
           setresgid(a.group, a.group, a.group) == 0 && setresuid(a.user, a.user, a.user) == 0;
}

// Runs `work` as `a` in a child; true when `work` did.
template <typename Work> bool as(const Account& a, Work work) {
    return inChild([&] { return become(a) && work(); });
}

// Runs `work` as `user` (and the group of that number, and `alsoOf` besides where given), in a child unless
// that is the test's own user, as another user would do it; true when `work` did.
template <typename Work> bool asUser(uid_t user, Work work, std::optional<gid_t> alsoOf = std::nullopt) {
    if (user == geteuid() && !alsoOf)
        return work();
    return as({user, user, alsoOf ? std::vector<gid_t>{*alsoOf} : std::vector<gid_t>{}}, work);
}

// Gives this process and the children it makes from now on mounts of their own, which go with them.
bool mountsOfItsOwn() {
    return unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

// Makes `folder` a ramfs, a file system without a fallocate of its own, for this process and its children
// only.
bool mountRamfsOn(const char* folder) {
    return mountsOfItsOwn() && mount("ramfs", folder, "ramfs", 0, "mode=0755") == 0;
}

// Makes the link `name` to `target` as `owner`: a link belongs to whoever made it.
bool makeLinkAs(uid_t owner, const std::string& target, const std::string& name) {
    return asUser(owner, [&] { return symlink(target.c_str(), name.c_str()) == 0; });
}

// How `a` can open `file`: 1 for reading, 2 for writing, 3 both, 0 neither, -1 where that account cannot be
// taken; tried in a child that becomes it, through root where a saving child can become it again.
int openBitsAs(const Account& a, const std::string& file) {
    const pid_t child = fork();
    if (child == 0) {
        if (!become(a))
            _exit(4);
        int opened = 0;
        for (const auto& [flags, bit] : {std::pair{O_RDONLY, 1}, std::pair{O_WRONLY, 2}}) {
            const int fd = open(file.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
            if (fd != -1) {
                opened |= bit;
                close(fd);
            }
        }
        _exit(opened);
    }
    int status = 0;
    if (child == -1 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) > 3)
        return -1;
    return WEXITSTATUS(status);
}

// The same in words: "for reading", "for writing", both or neither (empty).
std::string opensAs(const Account& a, const std::string& file) {
    const int bits = openBitsAs(a, file);
    if (bits == -1)
        return "(cannot become user " + std::to_string(a.user) + ")";
    const char* const opened[] = {"", "for reading", "for writing", "for reading and for writing"};
    return opened[bits];
}

// Empty when `folder` holds just `expected`.
std::string filesProblem(const std::set<std::string>& expected, const std::string& folder = ".") {
    std::set<std::string> held;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        held.insert(entry.path().filename().string());
    if (held == expected)
        return "";
    // Only the difference: a folder may hold a hundred names.
    auto namesOnlyIn = [](const std::set<std::string>& some, const std::set<std::string>& others) {
        std::string text;
        for (const std::string& name : some) {
            if (!others.count(name))
                text += " " + name;
        }
        return text;
    };
    const std::string extra = namesOnlyIn(held, expected);
    const std::string missing = namesOnlyIn(expected, held);
    return folder + (extra.empty() ? "" : " holds" + extra + " too") +
           (extra.empty() || missing.empty() ? "" : " and") + (missing.empty() ? "" : " lacks" + missing) +
           "\n";
}

// Gives `place` the ACL of type `type` written as `text`: 0 where that worked, else the error.
int setAcl(const char* place, acl_type_t type, const char* text) {
    const std::unique_ptr<void, int (*)(void*)> acl(acl_from_text(text), acl_free);
    if (acl == nullptr)
        return EINVAL;
    return acl_set_file(place, type, static_cast<acl_t>(acl.get())) == 0 ? 0 : errno;
}

// Tests whose save or read runs in a child check what they see in the child, in its own working directory.
class TrackFile : public TempWorkDir {
protected:
    // What is wrong after saving under the limit: the tracks that fit read back whole, the others keep their
    // old file, and nothing else is left behind. In the folder closed to new files another user saves.
    static std::string problemUnderSizeLimit(const sync_device* d, bool closed) {
        if (closed && chdir(kClosedFolder) != 0)
            return "cannot enter the folder\n";
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return "cannot limit the file size";
        if (closed) {
            if (std::string problem = saveAsAnotherUser(d); !problem.empty())
                return problem;
            // Open again, so that the folder can be removed when the test does not run as root.
            chmod(".", 0755);
        } else {
            sync_save_tracks(d);
        }
        std::string problem;
        std::set<std::string> files;
        for (const SizedTrack& track : kSizedTracks) {
            const std::string file = std::string("sync_") + track.name + ".track";
            files.insert(file);
            problem +=
                track.fits ? keyCountProblem(track.name, track.keys) : contentProblem(file, kOneKeyFile);
        }
        return problem + filesProblem(files);
    }

    // Makes the folder `c` describes afresh, and has another user save `d` there in a child, with `standIn`
    // in place of posix_fallocate.
    void expectSavedInClosedFolder(const ClosedFolder& c, const sync_device* d,
                                   std::optional<Interposed::FallocateStandIn> standIn = std::nullopt) {
        const std::filesystem::path folder = dir / c.folder;
        const std::string file = folder / "sync_fade.track";
        std::filesystem::remove_all(folder);
        std::filesystem::create_directory(folder);
        uid_t owner = geteuid() == 0 && c.saversFile ? kOtherUser : geteuid();
        ino_t inode = 0;
        if (c.fileMode) {
            writeFile(file, c.old);
            struct stat status;
            ASSERT_EQ(chmod(file.c_str(), *c.fileMode), 0);
            ASSERT_EQ(chown(file.c_str(), owner, static_cast<gid_t>(-1)), 0);
            ASSERT_EQ(stat(file.c_str(), &status), 0);
            inode = status.st_ino;
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        EXPECT_IN_BOUNDED_CHILD(60, problemAfterSavingIn(c, d, owner, inode, standIn));
        // Removable again when the test does not run as root.
        chmod(folder.c_str(), 0755);
    }

    // The save of a track of `r.keys` keys into the saver's own file in a folder closed to new files.
    void expectRewrittenInPlace(const Reservation& r) {
        Device d = makeDevice("sync");
        setKeys(sync_get_track(d.get(), "fade"), r.keys);
        // The other user has to reach the folder.
        ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
        expectSavedInClosedFolder({r.what, "closed", 0555, true, r.fileMode, r.old, r.expected}, d.get(),
                                  r.standIn);
    }

    // What is wrong after another user saved over the saver's own file of three keys, in a folder on a ramfs
    // closed to new files.
    static std::string problemAfterSavingOnRamfs(const sync_device* d) {
        const std::filesystem::path mountPoint = std::filesystem::absolute("ramfs");
        if (!mountRamfsOn("ramfs"))
            return "cannot mount a ramfs\n";
        const std::string problem = [d] {
            const uid_t owner = geteuid() == 0 ? kOtherUser : geteuid();
            if (mkdir("ramfs/closed", 0755) != 0 || chdir("ramfs/closed") != 0)
                return std::string("cannot make the folder\n");
            writeFile("sync_fade.track", kThreeKeyFile);
            if (chown("sync_fade.track", owner, owner) != 0 || chmod(".", 0555) != 0)
                return std::string("cannot close the folder\n");
            if (std::string problem = saveAsAnotherUser(d); !problem.empty())
                return problem;
            return contentProblem("sync_fade.track", kTwoKeyFile);
        }();
        // Before the child leaves and removes its scratch folder, which the mount would keep from going.
        if (umount2(mountPoint.c_str(), MNT_DETACH) != 0)
            return problem + "cannot unmount the ramfs\n";
        return problem;
    }

    // What is wrong after another user saved in the closed folder: a file that user may write holds the new
    // keys, with its permissions and owner, anything else is as it was, and nothing else is left behind.
    static std::string problemAfterSavingIn(const ClosedFolder& c, const sync_device* d, uid_t owner,
                                            ino_t inode,
                                            std::optional<Interposed::FallocateStandIn> standIn) {
        if (chdir(c.folder) != 0)
            return "cannot enter the folder\n";
        Interposed::fallocateStandIn = standIn;
        Interposed::refusedFallocations.clear();
        Interposed::unreadableFallocations = 0;
        std::string problem = saveAsAnotherUser(d);
        Interposed::fallocateStandIn.reset();
        if (problem.empty())
            problem = closedFolderProblem(c, owner, inode);
        for (const Interposed::Range& range : Interposed::refusedFallocations)
            problem += "posix_fallocate was asked to reserve " + std::to_string(range.length) +
                       " bytes from " + std::to_string(range.offset) + "\n";
        // Else the case never reaches the way the save takes through a descriptor that cannot read.
        if (standIn && standIn->emulated && c.fileMode && (*c.fileMode & S_IRUSR) == 0 &&
            Interposed::unreadableFallocations == 0)
            problem += "the emulated posix_fallocate never had to read the write-only file\n";
        // Open again, so that the folder can be removed when the test does not run as root.
        chmod(".", 0755);
        return problem;
    }

    // The file keeps its inode too: a new one would show that the save went the ordinary way, which the
    // folder should have closed.
    static std::string closedFolderProblem(const ClosedFolder& c, uid_t owner, ino_t inode) {
        if (!c.fileMode)
            return filesProblem({});
        struct stat file;
        if (stat("sync_fade.track", &file) != 0)
            return "the track file has gone\n";
        std::string problem;
        if ((file.st_mode & 07777) != *c.fileMode || file.st_uid != owner)
            problem += "the track file lost its permissions or its owner\n";
        // Readable for its owner, who runs the test unless that is root.
        chmod("sync_fade.track", file.st_mode | S_IRUSR);
        problem += contentProblem("sync_fade.track", c.expected) + filesProblem({"sync_fade.track"});
        if (file.st_ino != inode)
            problem += "the track file was replaced, not rewritten in place\n";
        return problem;
    }

    // What is wrong after the save through the link: the file it leads to holds the new keys where the link
    // is followed, else is as it was (the same file, or none); the link stays, and the other track is saved.
    static std::string problemAfterSavingThroughLink(const LinkedTrack& c, const sync_device* d,
                                                     ino_t inode) {
        if (chdir("links") != 0)
            return "cannot enter the folder\n";
        if (std::string problem = saveAs(c.saver, d, c.realSaver); !problem.empty())
            return problem;
        std::string problem = contentProblem("sync_other.track", kTwoKeyFile) +
                              filesProblem({"sync_fade.track", "sync_other.track"});
        if (!std::filesystem::is_symlink("sync_fade.track"))
            problem += "the link was replaced\n";
        const std::string file = "../files/fade.track";
        if (c.followed)
            return problem + contentProblem(file, kTwoKeyFile);
        if (!c.fileExists)
            return problem + filesProblem({}, "../files");
        struct stat status;
        if (stat(file.c_str(), &status) != 0 || status.st_ino != inode)
            problem += "the file the link leads to was replaced\n";
        return problem + contentProblem(file, kOneKeyFile);
    }

    // What is wrong after the save in "sticky": the track file holds the new keys where it is saved and keeps
    // its owner, its group (of the owner's number) and its permission bits, else is as it was; the other
    // track is saved, nothing else is left behind.
    static std::string problemAfterSavingInSticky(const StickyFile& c, const sync_device* d, ino_t inode) {
        if (chdir("sticky") != 0)
            return "cannot enter the folder\n";
        if (std::string problem = saveAs(c.saver, d, c.realSaver); !problem.empty())
            return problem;
        std::string problem = contentProblem("sync_other.track", kTwoKeyFile) +
                              filesProblem({"sync_fade.track", "sync_other.track"}) +
                              contentProblem("sync_fade.track", c.saved ? kTwoKeyFile : kThreeKeyFile);
        struct stat file;
        if (lstat("sync_fade.track", &file) != 0)
            return problem + "the track file has gone\n";
        const mode_t bits = c.saved ? 0777 : 07777;
        if ((file.st_mode & bits) != (c.fileMode & bits) || file.st_uid != c.fileOwner ||
            file.st_gid != c.fileOwner)
            problem += "the track file has mode " + octal(file.st_mode) + " and owner " +
                       std::to_string(file.st_uid) + ":" + std::to_string(file.st_gid) + " instead of " +
                       octal(c.fileMode & bits) + " and " + std::to_string(c.fileOwner) + ":" +
                       std::to_string(c.fileOwner) + "\n";
        if (!c.saved && file.st_ino != inode)
            problem += "the track file was replaced\n";
        return problem;
    }

    // What is wrong after the owner of the track's file, if any, saved it in the folder open to all while a
    // third user tried to open every file the save made with all the rights it had before its last change:
    // that user, whom the final rights of a replacing file shut out, must open none.
    static std::string problemAfterWatchedSave(const WatchedSave& c, const sync_device* d) {
        if (chdir("shared") != 0)
            return "cannot enter the folder\n";
        umask(c.umask);
        std::string problem;
        bool made = false;
        Interposed::madeFileMoment = [&](const std::string& name, const char* moment) {
            made = true;
            struct stat status;
            if (lstat(name.c_str(), &status) != 0)
                return;
            if ((status.st_mode & 07777 & ~c.finalMode) != 0)
                problem += name + " had mode " + octal(status.st_mode) + " " + moment + ", more than " +
                           octal(c.finalMode) + "\n";
            // A new track file may be opened as the saved one may: its mode must only never be more.
            if (!c.oldMode)
                return;
            if (const std::string opened = opensAs({kThirdUser, kThirdUser, {}}, name); !opened.empty())
                problem += "another user opened " + name + " " + opened + " " + moment + ", with mode " +
                           octal(status.st_mode) + "\n";
        };
        problem += saveAs(kOtherUser, d);
        Interposed::madeFileMoment = nullptr;
        if (!made)
            problem += "the save made no file\n";
        return problem + contentProblem("sync_fade.track", kTwoKeyFile);
    }

    // What is wrong after a save in the shared folder where another user first made every name that a save
    // as `learned` says tried for its new file.
    static std::string problemAfterNamesTaken(const sync_device* d, NamesLearned learned) {
        if (chdir("shared") != 0)
            return "cannot enter the folder\n";
        const bool ownProcessIds = learned == NamesLearned::InCopiesOfOneProcessId;
        auto learn = [d] {
            Interposed::refusedCreations.emplace();
            std::string names;
            const bool saved = saveAsAnotherUser(d).empty();
            for (const std::string& name : *Interposed::refusedCreations)
                names += name + "\n";
            Interposed::refusedCreations.reset();
            return saved ? names : "";
        };
        const std::optional<std::string> tried =
            learned == NamesLearned::InTheSaver ? learn() : outputOfCopy(ownProcessIds, learn);
        std::set<std::string> names;
        for (size_t start = 0, end; tried && (end = tried->find('\n', start)) != std::string::npos;
             start = end + 1)
            names.insert(tried->substr(start, end - start));
        if (names.empty())
            return "no names were learned\n";
        if (std::string problem = filesProblem({}); !problem.empty())
            return "the save that failed left files: " + problem;
        const bool taken = asUser(geteuid() == 0 ? kThirdUser : geteuid(), [&] {
            for (const std::string& name : names) {
                const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
                if (fd == -1 || close(fd) != 0)
                    return false;
            }
            return true;
        });
        if (!taken)
            return "cannot take the names\n";
        const std::optional<std::string> problem =
            ownProcessIds ? outputOfCopy(true, [d] { return saveAsAnotherUser(d); }) : saveAsAnotherUser(d);
        if (!problem)
            return "the copy that saved did not finish\n";
        if (!problem->empty())
            return *problem;
        names.insert("sync_fade.track");
        return contentProblem("sync_fade.track", kTwoKeyFile) + filesProblem(names);
    }

    // What went wrong in a save in "sticky" by another user during which `swap` was to be done.
    static std::string problemOfSaveWithSwap(const sync_device* d, const Interposed::NameSwap& swap) {
        if (chdir("sticky") != 0)
            return "cannot enter the folder\n";
        Interposed::nameSwap = swap;
        std::string problem = saveAs(kOtherUser, d);
        if (Interposed::nameSwap || Interposed::nameSwapFailed)
            problem += "nothing was put at " + swap.at + "\n";
        Interposed::nameSwap.reset();
        return problem;
    }

    // What is wrong after the save in "sticky" during which a link was swapped in at the track's name: the
    // saver's own file is as it was, the file the saver's link leads to holds the new keys where that link
    // was the one judged (`saversLinkJudged`), and the other track is saved.
    static std::string problemAfterLinkSwap(const sync_device* d, ino_t inode, bool saversLinkJudged) {
        std::string problem = problemOfSaveWithSwap(
            d, {"sync_fade.track", "../shared/swap", Interposed::SwapMoment::AfterFirstLook});
        struct stat status;
        if (stat("../own/private.track", &status) != 0 || status.st_ino != inode)
            problem += "the saver's own file was replaced\n";
        if (saversLinkJudged)
            problem += contentProblem("../files/fade.track", kTwoKeyFile);
        return problem + contentProblem("../own/private.track", kOneKeyFile) +
               contentProblem("sync_other.track", kTwoKeyFile);
    }

    // What is wrong after another user saved the folder owner's track file in "sticky", in place, while the
    // folder's owner put a third user's file there, of inode `inode`, just before the rewrite opened it: that
    // file is as it was, and nothing else is left behind.
    static std::string problemAfterFileSwap(const sync_device* d, ino_t inode) {
        std::string problem = problemOfSaveWithSwap(
            d, {"sync_fade.track", "../third", Interposed::SwapMoment::BeforeOpenForWriting});
        struct stat status;
        if (stat("sync_fade.track", &status) != 0 || status.st_ino != inode)
            problem += "the third user's file was replaced\n";
        return problem + contentProblem("sync_fade.track", kThreeKeyFile) + filesProblem({"sync_fade.track"});
    }

    // What is wrong after another user saved: the read-only file, the pipes and the link are as they were,
    // and the track that had no file has one.
    static std::string problemAfterSaving(const sync_device* d) {
        if (std::string problem = saveAsAnotherUser(d); !problem.empty())
            return problem;
        namespace fs = std::filesystem;
        std::string problem = contentProblem("sync_readonly.track", kOneKeyFile);
        if (fs::status("sync_readonly.track").permissions() != fs::perms(0444))
            problem += "sync_readonly.track lost its permissions\n";
        if (!fs::is_fifo(fs::symlink_status("sync_fifo.track")) || !fs::is_fifo("pipe"))
            problem += "a pipe was replaced\n";
        if (!fs::is_symlink("sync_linked.track"))
            problem += "the link to a pipe was replaced\n";
        return problem + keyCountProblem("other", 2) +
               filesProblem({"sync_readonly.track", "sync_fifo.track", "sync_linked.track", "pipe",
                             "sync_other.track"});
    }
};

TEST_F(TrackFile, IsNamedFromBaseAndTrackName) {
    const struct {
        const char* base;
        const char* track;
        const char* file;
    } cases[] = {
        {"sync", "camera.fov", "sync_camera.fov.track"},
        {"sync", "scene.index", "sync_scene.index.track"},
        {"sync", "a b/c-d", "sync_a-20b-2Fc-2Dd.track"},
        {"data/sync", "x", "data-2Fsync_x.track"},
        {"sync", "", "sync_.track"},
    };
    for (const auto& c : cases) {
        writeFile(c.file, kOneKeyFile);
        Device d = makeDevice(c.base);
        sync_track* t = sync_get_track(d.get(), c.track);
        ASSERT_NE(t, nullptr);
        EXPECT_STREQ(t->name, c.track);
        EXPECT_EQ(t->num_keys, 1) << c.file;

        std::filesystem::remove(c.file);
        sync_save_tracks(d.get());
        EXPECT_EQ(filesHere(), std::set<std::string>{c.file});
        std::filesystem::remove(c.file);
    }
}

TEST_F(TrackFile, IsWrittenByteForByte) {
    Device d = makeDevice("sync");
    sync_track* t = sync_get_track(d.get(), "fade");
    track_key k{16, 0.5f, KEY_LINEAR};
    ASSERT_EQ(sync_set_key(t, &k), 0);
    sync_get_track(d.get(), "empty");
    sync_save_tracks(d.get());
    EXPECT_EQ(readFile("sync_fade.track"), kOneKeyFile);
    EXPECT_EQ(readFile("sync_empty.track"), (Bytes{0, 0, 0, 0}));
}

TEST_F(TrackFile, SavedTracksReadBackKeyForKey) {
    const std::vector<track_key> keys = {
        {-40, -1.5f, KEY_STEP},
        {0, 0.0f, KEY_LINEAR},
        {3, 1e-30f, KEY_SMOOTH},
        {70000, 123456.78f, KEY_QUADRATIC},
        {INT_MAX, 2.0f, static_cast<key_type>(-1)},
    };
    {
        Device d = makeDevice("sync");
        sync_track* t = sync_get_track(d.get(), "camera.fov");
        for (const track_key& k : keys)
            ASSERT_EQ(sync_set_key(t, &k), 0);
        sync_get_track(d.get(), "scene.index");
        sync_save_tracks(d.get());
    }
    Device d = makeDevice("sync");
    EXPECT_EQ(keysOf(sync_get_track(d.get(), "camera.fov")), keys);
    EXPECT_EQ(sync_get_track(d.get(), "scene.index")->num_keys, 0);
}

TEST_F(TrackFile, TypeByteIsSigned) {
    writeFile("sync_t.track", {1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0x80, 0x3F, 0xFF});
    Device d = makeDevice("sync");
    sync_track* t = sync_get_track(d.get(), "t");
    ASSERT_EQ(t->num_keys, 1);
    EXPECT_EQ(t->keys[0].row, 5);
    EXPECT_EQ(t->keys[0].value, 1.0f);
    EXPECT_EQ(t->keys[0].type, -1);
}

// Both ways of saving: a new file beside the old one, and the old file rewritten in place where the folder
// is closed to new files. There every track has its file already, the saver's own.
TEST_F(TrackFile, FailedSaveKeepsTheOldFile) {
    Device d = makeDevice("sync");
    for (const SizedTrack& track : kSizedTracks)
        setKeys(sync_get_track(d.get(), track.name), track.keys);
    // The other user has to reach the closed folder.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "rewritten in place" : "new file beside the old one");
        const std::filesystem::path folder = closed ? dir / kClosedFolder : dir;
        std::filesystem::create_directory(folder);
        const uid_t owner = closed && geteuid() == 0 ? kOtherUser : geteuid();
        for (const SizedTrack& track : kSizedTracks) {
            if (track.fits && !closed)
                continue;
            const std::string file = folder / (std::string("sync_") + track.name + ".track");
            writeFile(file, kOneKeyFile);
            ASSERT_EQ(chown(file.c_str(), owner, static_cast<gid_t>(-1)), 0);
        }
        if (closed) {
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        }
        EXPECT_IN_BOUNDED_CHILD(60, problemUnderSizeLimit(d.get(), closed));
        // Removable again when the test does not run as root.
        chmod(folder.c_str(), 0755);
    }
}

// A save does not replace what it could not open for writing: a read-only file (for a user other than
// root) is kept, and a pipe, also behind a link, is neither waited on nor replaced.
TEST_F(TrackFile, SaveLeavesAloneWhatItCannotWrite) {
    writeFile("sync_readonly.track", kOneKeyFile);
    ASSERT_EQ(chmod("sync_readonly.track", 0444), 0);
    Device d = makeDevice("sync");
    for (const char* name : {"readonly", "fifo", "linked", "other"})
        setKeys(sync_get_track(d.get(), name), 2);
    // Writable for everyone: the save runs as another user when the test runs as root.
    for (const char* fifo : {"sync_fifo.track", "pipe"})
        ASSERT_TRUE(mkfifo(fifo, 0666) == 0 && chmod(fifo, 0666) == 0);
    ASSERT_EQ(symlink("pipe", "sync_linked.track"), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    EXPECT_IN_BOUNDED_CHILD(60, problemAfterSaving(d.get()));
}

// A track file its user may write is saved where no new file can take its place, by rewriting it: in a
// folder closed to new files, and in a sticky one where the file is another user's. The atomic save is kept
// wherever it works; here nothing else can be written.
TEST_F(TrackFile, WritableFileIsSavedInAFolderClosedToNewFiles) {
    const ClosedFolder cases[] = {
        {"read-only folder", "closed", 0555, true, 0644, kOneKeyFile, kTwoKeyFile},
        {"read-only folder, a longer file", "longer", 0555, true, 0644, kThreeKeyFile, kTwoKeyFile},
        {"sticky folder, another user's file left writable", "sticky", 01777, false, 0666, kOneKeyFile,
         kTwoKeyFile},
        {"read-only folder, read-only file", "readonly", 0555, true, 0444, kOneKeyFile, kOneKeyFile},
        {"read-only folder, no file yet", "empty", 0555, true, std::nullopt, {}, {}},
    };
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    // The other user has to reach the folders.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const char* notRun = nullptr;
    for (const ClosedFolder& c : cases) {
        SCOPED_TRACE(c.what);
        // Only root can save as a user other than the file's owner; for anyone else the folder would not stop
        // the ordinary save.
        if (!c.saversFile && geteuid() != 0) {
            notRun = c.what;
            continue;
        }
        expectSavedInClosedFolder(c, d.get());
    }
    if (notRun)
        GTEST_SKIP() << "\"" << notRun << "\" needs root";
}

// Where no new file can be made, posix_fallocate stands in as the C library emulates it: the track file is
// saved, also where its mode lets the saver only write it, and a track shorter than the old one too. Before
// a byte of it is written, the reservation tells whether the disk has room.
TEST_F(TrackFile, FileInAFolderClosedToNewFilesIsSavedWherePosixFallocateIsEmulated) {
    const off_t unlimited = 1 << 30;
    const Reservation cases[] = {
        {"a shorter track", 0644, kThreeKeyFile, 2, {true, unlimited}, kTwoKeyFile},
        {"a longer track", 0644, kOneKeyFile, 2, {true, unlimited}, kTwoKeyFile},
        {"a write-only file, a shorter track", 0200, kThreeKeyFile, 2, {true, unlimited}, kTwoKeyFile},
        // An old file that reaches the first byte the emulation reads, which a write-only descriptor cannot.
        {"a write-only file, a longer track",
         0200,
         trackFileOf(1000, half),
         2000,
         {true, unlimited},
         trackFileOf(2000, quarterOfRow)},
        {"a write-only file, a track as long", 0200, kOtherTwoKeyFile, 2, {true, unlimited}, kTwoKeyFile},
    };
    for (const Reservation& r : cases) {
        SCOPED_TRACE(r.what);
        expectRewrittenInPlace(r);
    }
}

// The same on a real file system without a fallocate of its own, where the test may mount one.
TEST_F(TrackFile, FileInAFolderClosedToNewFilesIsSavedOnARamfs) {
    std::filesystem::create_directory("ramfs");
    if (!inChild([] { return mountRamfsOn("ramfs"); }))
        GTEST_SKIP() << "cannot mount a ramfs here";
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    // The other user has to reach the folder.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    EXPECT_IN_BOUNDED_CHILD(60, problemAfterSavingOnRamfs(d.get()));
}

// A reservation that fails for want of room keeps the old file whole, also where the emulation had made it
// longer before it ran out of room.
TEST_F(TrackFile, FailedReservationKeepsTheOldFile) {
    const Reservation cases[] = {
        {"no room", 0644, kOneKeyFile, 2, {false, 13}, kOneKeyFile},
        {"no room, emulated", 0644, kOneKeyFile, 2, {true, 13}, kOneKeyFile},
        {"room for a part, emulated", 0644, kOneKeyFile, 2000, {true, 4096}, kOneKeyFile},
        // The room ends past the old end, where only the bytes beyond it are reserved.
        {"a write-only file, room for a part, emulated",
         0200,
         trackFileOf(1000, half),
         2000,
         {true, 12288},
         trackFileOf(1000, half)},
    };
    for (const Reservation& r : cases) {
        SCOPED_TRACE(r.what);
        expectRewrittenInPlace(r);
    }
}

// A saved track stays saved through a crash: the folder that holds the file is synced once the file has
// its new content under its name, also where a link leads to another folder.
TEST_F(TrackFile, SaveSyncsTheFolderAfterTheFileTookItsName) {
    const struct {
        const char* what;
        const char* link; // the track path is a link to `file` when set
        const char* file;
        bool exists;
        const char* folder;
    } cases[] = {
        {"file", nullptr, "sync_fade.track", true, "."},
        {"link to a file in another folder", "sync_fade.track", "shared/fade.track", true, "shared"},
        {"link to a file not made yet", "sync_fade.track", "shared/new.track", false, "shared"},
    };
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    std::filesystem::create_directory("shared");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("sync_fade.track");
        if (c.exists)
            writeFile(c.file, kOneKeyFile);
        if (c.link) {
            ASSERT_EQ(symlink(c.file, c.link), 0);
        }
        struct stat folder;
        ASSERT_EQ(stat(c.folder, &folder), 0);

        Interposed::synced.clear();
        Interposed::watched = c.file;
        sync_save_tracks(d.get());
        Interposed::watched = nullptr;
        const auto& synced = Interposed::synced;
        EXPECT_TRUE(std::any_of(synced.begin(), synced.end(),
                                [&](const Interposed::Synced& s) {
                                    return s.directory && s.device == folder.st_dev &&
                                           s.inode == folder.st_ino && s.watchedHeld == kTwoKeyFile;
                                }))
            << synced.size() << " syncs, none of the folder after the rename";
    }
}

// A save replaces the file a link points to, not the link, and keeps the file's permissions.
TEST_F(TrackFile, SaveWritesThroughALinkAndKeepsPermissions) {
    std::filesystem::create_directory("shared");
    writeFile("shared/fade.track", kOneKeyFile);
    ASSERT_EQ(symlink("shared/fade.track", "sync_fade.track"), 0);
    writeFile("sync_flash.track", kOneKeyFile);
    ASSERT_EQ(chmod("sync_flash.track", 0640), 0);
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    setKeys(sync_get_track(d.get(), "flash"), 2);
    sync_save_tracks(d.get());

    EXPECT_TRUE(std::filesystem::is_symlink("sync_fade.track"));
    EXPECT_EQ(std::filesystem::status("sync_flash.track").permissions(), std::filesystem::perms(0640));
    Device again = makeDevice("sync");
    EXPECT_EQ(sync_get_track(again.get(), "fade")->num_keys, 3);
    EXPECT_EQ(sync_get_track(again.get(), "flash")->num_keys, 3);
    EXPECT_EQ(filesHere(), (std::set<std::string>{"shared", "sync_fade.track", "sync_flash.track"}));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("shared"), {}), 1);
}

// Another user's link in a sticky folder open to all could lead a save to any file, one that user may not
// write included: such a link is followed as the kernel's protection of these folders would follow it, only
// where it is the saver's own or the folder owner's, and so is every link it leads to in turn. Other tracks
// are saved.
TEST_F(TrackFile, SaveFollowsALinkInAStickyFolderOnlyWhereTheKernelWould) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make links of another user's";
    const LinkedTrack cases[] = {
        {"another user's link, to a file in a folder only root may write", kRoot, 01777, kOtherUser,
         std::nullopt, kRoot, true, false},
        {"another user's link, to nothing yet", kRoot, 01777, kOtherUser, std::nullopt, kRoot, false, false},
        {"the saver's own link to another user's link", kRoot, 01777, kRoot, kOtherUser, kRoot, true, false},
        {"the saver's own link", kRoot, 01777, kRoot, std::nullopt, kRoot, true, true},
        {"the saver's own link, to nothing yet", kRoot, 01777, kRoot, std::nullopt, kRoot, false, true},
        {"the link of the folder's owner", kOtherUser, 01777, kOtherUser, std::nullopt, kRoot, true, true},
        {"another user's link, saved by that user", kRoot, 01777, kOtherUser, std::nullopt, kOtherUser, true,
         true},
        {"another user's link in a folder not sticky", kRoot, 0777, kOtherUser, std::nullopt, kRoot, true,
         true},
        {"another user's link in a sticky folder closed to others", kRoot, 01755, kOtherUser, std::nullopt,
         kRoot, true, true},
        // Each link is judged in its own folder.
        {"the saver's own link in a folder not sticky, to another user's link in a sticky one", kRoot, 0755,
         kRoot, kOtherUser, kRoot, true, false},
        // The effective user is the one whose links are followed.
        {"the saver's own link, the real user being root", kRoot, 01777, kOtherUser, std::nullopt, kOtherUser,
         true, true, kRoot},
        {"another user's link, the real user being that user", kRoot, 01777, kOtherUser, std::nullopt, kRoot,
         true, false, kOtherUser},
    };
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    setKeys(sync_get_track(d.get(), "other"), 2);
    // The other user has to reach the folders.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string file = dir / "files" / "fade.track";
    for (const LinkedTrack& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* folder : {"links", "more", "files"}) {
            std::filesystem::remove_all(folder);
            ASSERT_TRUE(std::filesystem::create_directory(folder));
        }
        ASSERT_EQ(chown("files", c.saver, c.saver), 0);
        ino_t inode = 0;
        if (c.fileExists) {
            writeFile(file, kOneKeyFile);
            struct stat status;
            ASSERT_EQ(chown(file.c_str(), c.saver, c.saver), 0);
            ASSERT_EQ(stat(file.c_str(), &status), 0);
            inode = status.st_ino;
        }
        // Open to everyone while the links are made.
        ASSERT_EQ(chmod("links", 01777), 0);
        ASSERT_EQ(chmod("more", 01777), 0);
        std::string first = file;
        if (c.nextLinkOwner) {
            first = dir / "more" / "fade.track";
            ASSERT_TRUE(makeLinkAs(*c.nextLinkOwner, file, first));
        }
        ASSERT_TRUE(makeLinkAs(c.linkOwner, first, "links/sync_fade.track"));
        ASSERT_EQ(chown("links", c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod("links", c.folderMode), 0);
        EXPECT_IN_BOUNDED_CHILD(60, problemAfterSavingThroughLink(c, d.get(), inode));
    }
}

// In a sticky folder open to all, a save opens an existing track file only as the kernel's protection of such
// folders would let an open with O_CREAT open it: where it is the saver's own (the effective user's) or the
// folder owner's. Another user's file, also a third user's hard-linked in under the track's name, is skipped;
// the other tracks are saved. A file that is saved stays its owner's.
TEST_F(TrackFile, SaveInAStickyFolderOpenToAllSkipsOtherUsersFiles) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make other users' files";
    const StickyFile cases[] = {
        {"another user's set-user-ID file, saved by root", kRoot, 01777, kOtherUser, 06755, false, kRoot,
         std::nullopt, false},
        {"a third user's file hard-linked in", kRoot, 01777, kThirdUser, 0666, true, kOtherUser, std::nullopt,
         false},
        {"another user's file, the real user being that user", kRoot, 01777, kOtherUser, 0666, false, kRoot,
         kOtherUser, false},
        {"the saver's own file, the real user being root", kRoot, 01777, kOtherUser, 0644, false, kOtherUser,
         kRoot, true},
        {"the folder owner's set-user-ID file", kOtherUser, 01777, kOtherUser, 06755, false, kRoot,
         std::nullopt, true},
        {"another user's file in a sticky folder closed to others", kRoot, 01775, kOtherUser, 0666, false,
         kRoot, std::nullopt, true},
        {"another user's file in a folder open to all, not sticky", kRoot, 0777, kOtherUser, 0666, false,
         kRoot, std::nullopt, true},
    };
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    setKeys(sync_get_track(d.get(), "other"), 2);
    // The other users have to reach the folders.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const StickyFile& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* folder : {"sticky", "third"}) {
            std::filesystem::remove_all(folder);
            ASSERT_TRUE(std::filesystem::create_directory(folder));
        }
        const std::string file = c.hardLinked ? "third/file" : "sticky/sync_fade.track";
        writeFile(file, kThreeKeyFile);
        // Owner first: a change of owner clears the set-user-ID bits.
        ASSERT_EQ(chown(file.c_str(), c.fileOwner, c.fileOwner), 0);
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        if (c.hardLinked) {
            ASSERT_EQ(chown("third", c.fileOwner, c.fileOwner), 0);
            ASSERT_EQ(link(file.c_str(), "sticky/sync_fade.track"), 0);
        }
        struct stat status;
        ASSERT_EQ(stat(file.c_str(), &status), 0);
        ASSERT_EQ(chown("sticky", c.folderOwner, c.folderOwner), 0);
        ASSERT_EQ(chmod("sticky", c.folderMode), 0);
        EXPECT_IN_BOUNDED_CHILD(60, problemAfterSavingInSticky(c, d.get(), status.st_ino));
    }
}

// Another user who makes the names a save's new file could take, in a folder both may write in, must not
// stop the save: the names are not to be foreseen from what is known of the saving process. Those a save
// tries are learned from a save whose every attempt fails: one in the saving process itself catches names
// that it alone always tries (a fixed list, the process ID); one in a copy of it made just before catches
// names that follow from its state (a counter, a seed); one in a copy of the same process ID as the copy
// that then saves catches names made from both.
TEST_F(TrackFile, SaveSucceedsWhereAnotherUserMadeFilesOfLikelyTemporaryNames) {
    const struct {
        const char* what;
        NamesLearned learned;
    } cases[] = {
        {"names tried by an earlier save in the saving process", NamesLearned::InTheSaver},
        {"names tried by a save in a copy of the saving process", NamesLearned::InACopy},
        {"names tried by a save in a copy of the same process ID", NamesLearned::InCopiesOfOneProcessId},
    };
    const bool ownProcessIds = inChild([] { return unshare(CLONE_NEWPID) == 0; });
    // The other users have to reach the folder.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.learned == NamesLearned::InCopiesOfOneProcessId && !ownProcessIds)
            continue;
        std::filesystem::remove_all("shared");
        ASSERT_TRUE(std::filesystem::create_directory("shared"));
        ASSERT_EQ(chmod("shared", 01777), 0);
        EXPECT_IN_BOUNDED_CHILD(60, problemAfterNamesTaken(d.get(), c.learned));
    }
    if (!ownProcessIds)
        GTEST_SKIP()
            << "cannot make a process ID namespace here: the names were learned in this process ID only";
}

// The file a save writes in place of another, before it takes the track file's name, lets no one else open
// it until it has the mode the track file is to have: else another user could read the new keys of a file of
// the saver's alone, or keep it open for writing, and so write the track file once it has taken its name. A
// new track file never has more than its final mode.
TEST_F(TrackFile, SaveLetsNoOtherUserOpenItsNewFileBeforeItHasItsFinalMode) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as other users";
    const WatchedSave cases[] = {
        {"a new track file, umask 022", 022, std::nullopt, 0644},
        {"a new track file, umask 000", 0, std::nullopt, 0666},
        {"a track file of mode 0600, umask 022", 022, 0600, 0600},
        {"a track file of mode 0600, umask 000", 0, 0600, 0600},
        // The new file gets the default ACL's entries, which its mode must keep shut until they are removed.
        {"a track file of mode 0660 in a folder whose default ACL lets the third user in", 022, 0660, 0660,
         "user::rwx,user:65533:rw-,group::rwx,mask::rwx,other::rwx"},
    };
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    // The other users have to reach the folder.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const char* notRun = nullptr;
    for (const WatchedSave& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all("shared");
        ASSERT_TRUE(std::filesystem::create_directory("shared"));
        ASSERT_EQ(chmod("shared", 01777), 0);
        if (c.oldMode) {
            writeFile("shared/sync_fade.track", kOneKeyFile);
            ASSERT_EQ(chown("shared/sync_fade.track", kOtherUser, kOtherUser), 0);
            ASSERT_EQ(chmod("shared/sync_fade.track", *c.oldMode), 0);
        }
        if (c.folderDefaultAcl) {
            if (const int error = setAcl("shared", ACL_TYPE_DEFAULT, c.folderDefaultAcl); error != 0) {
                ASSERT_EQ(error, ENOTSUP) << "cannot set an ACL: " << std::strerror(error);
                notRun = c.what;
                continue;
            }
        }
        EXPECT_IN_BOUNDED_CHILD(60, problemAfterWatchedSave(c, d.get()));
    }
    if (notRun)
        GTEST_SKIP() << "\"" << notRun << "\" needs ACLs, which the file system here has not";
}

// What is wrong with the new track file "fade" saved under `mask`, which must have `mode`.
std::string newFileModeProblem(const sync_device* d, mode_t mask, mode_t mode) {
    umask(mask);
    sync_save_tracks(d);
    struct stat status;
    if (lstat("sync_fade.track", &status) != 0)
        return "no track file was made\n";
    if ((status.st_mode & 07777) != mode)
        return "the track file has mode " + octal(status.st_mode) + " instead of " + octal(mode) + "\n";
    return "";
}

// A new track file gets the mode a plain fopen(..., "wb") would give it: 0666 less the umask.
TEST_F(TrackFile, NewFileHasTheModeOfAPlainOpenForWriting) {
    const struct {
        mode_t umask;
        mode_t mode;
    } cases[] = {{022, 0644}, {0, 0666}, {077, 0600}, {027, 0640}, {002, 0664}};
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE("umask " + octal(c.umask));
        std::filesystem::remove("sync_fade.track");
        EXPECT_IN_BOUNDED_CHILD(60, newFileModeProblem(d.get(), c.umask, c.mode));
    }
}

// The entries of the ACL of `file` that grant access, as text; the error where it has none to read.
std::string accessAcl(const char* file) {
    const acl_t acl = acl_get_file(file, ACL_TYPE_ACCESS);
    if (acl == nullptr)
        return std::string("(no ACL: ") + std::strerror(errno) + ")";
    char* text = acl_to_any_text(acl, nullptr, ',', 0);
    const std::string entries = text ? text : "(no text)";
    acl_free(text);
    acl_free(acl);
    return entries;
}

// A folder whose ACL and default ACL let the group kTeam in, as a team shares one.
constexpr gid_t kTeam = 2345;
constexpr const char* kTeamAcl = "user::rwx,group::r-x,group:2345:rwx,mask::rwx,other::r-x";

// What is wrong after the owner of the team's folder made a file with fopen and saved the new track "fade"
// beside it under `mask`, and then a member of the team, another user, saved the track of `more` over it.
std::string problemInTeamFolder(const sync_device* d, const sync_device* more, mode_t mask) {
    if (chdir("team") != 0)
        return "cannot enter the folder\n";
    const bool saved = asUser(kOtherUser, [&] {
        umask(mask);
        FILE* plain = fopen("plain", "wb");
        if (plain == nullptr || fclose(plain) != 0)
            return false;
        sync_save_tracks(d);
        return true;
    });
    if (!saved)
        return "the folder's owner could not make the files\n";
    struct stat plain, track;
    if (stat("plain", &plain) != 0 || stat("sync_fade.track", &track) != 0)
        return "no track file was made\n";
    std::string problem;
    if ((track.st_mode & 07777) != (plain.st_mode & 07777))
        problem += "the track file has mode " + octal(track.st_mode) + " where fopen gives " +
                   octal(plain.st_mode) + "\n";
    const std::string fopenAcl = accessAcl("plain");
    if (const std::string acl = accessAcl("sync_fade.track"); acl != fopenAcl)
        problem += "the track file has the ACL " + acl + " where fopen gives " + fopenAcl + "\n";
    const auto saveMore = [&] {
        sync_save_tracks(more);
        return true;
    };
    if (!asUser(kThirdUser, saveMore, kTeam))
        return problem + "cannot save as a member of the team\n";
    if (const std::string acl = accessAcl("sync_fade.track"); acl != fopenAcl)
        problem += "the team's save left the ACL " + acl + " where fopen gives " + fopenAcl + "\n";
    const std::string bytes = TestSupport::readBytes("sync_fade.track");
    const Bytes held(bytes.begin(), bytes.end());
    if (held != kThreeKeyFile)
        problem += "the team's save left sync_fade.track holding " + hex(held) + "instead of " +
                   hex(kThreeKeyFile) + "\n";
    return problem;
}

// Where a folder has a default ACL, the kernel gives a new file its entries in place of the umask. A new
// track file must get what fopen(..., "wb") gets beside it, so that the group the ACL lets write the files
// there can save the track in turn.
TEST_F(TrackFile, NewFileInAFolderWithADefaultAclGetsWhatAPlainOpenGetsAndTheAclsGroupSavesOverIt) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as other users";
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    Device more = makeDevice("sync");
    setKeys(sync_get_track(more.get(), "fade"), 3);
    // The other users have to reach the folder.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const mode_t mask : {022, 077}) {
        SCOPED_TRACE("umask " + octal(mask));
        std::filesystem::remove_all("team");
        ASSERT_TRUE(std::filesystem::create_directory("team"));
        ASSERT_EQ(chown("team", kOtherUser, kOtherUser), 0);
        for (const acl_type_t type : {ACL_TYPE_DEFAULT, ACL_TYPE_ACCESS}) {
            if (const int error = setAcl("team", type, kTeamAcl); error != 0) {
                if (error == ENOTSUP)
                    GTEST_SKIP() << "the file system here has no ACLs";
                FAIL() << "cannot give the folder its ACL: " << std::strerror(error);
            }
        }
        EXPECT_IN_BOUNDED_CHILD(60, problemInTeamFolder(d.get(), more.get(), mask));
    }
}

// The people of a team folder of the group kTeam: the track's owner and a teammate, both members of the team
// with primary groups of their own, a user an ACL may name, and one who is none of these.
const Account kOwner{2001, 3000, {kTeam}};
const Account kTeammate{2002, 4000, {kTeam}};
const Account kNamed{2003, 2003, {}};
const Account kStranger{2004, 2004, {}};
// A group the owner is not a member of, and one of its members.
constexpr gid_t kOtherGroup = 6000;
const Account kOtherGroupsMember{2005, 2005, {kOtherGroup}};
// All of them, the owner first.
const Account* const kTeamFolderUsers[] = {&kOwner, &kTeammate, &kNamed, &kStranger, &kOtherGroupsMember};

// Gives the folder "team" to root and the team, with `mode`, and the folder "own" to the owner.
bool giveTeamFolders(mode_t mode) {
    return chown("team", kRoot, kTeam) == 0 && chmod("team", mode) == 0 &&
           chown("own", kOwner.user, kOwner.group) == 0;
}

// Makes the folders "team" and "own" afresh, given as giveTeamFolders gives them.
bool makeTeamFolders(mode_t mode) {
    for (const char* folder : {"team", "own"}) {
        std::filesystem::remove_all(folder);
        if (!std::filesystem::create_directory(folder))
            return false;
    }
    return giveTeamFolders(mode);
}

// The owner's track file "fade" in the team's folder, saved by each of `savers` in turn.
struct SharedTrack {
    const char* what;
    gid_t fileGroup;
    mode_t fileMode;
    const char* fileAcl;          // an access ACL of its own, where set
    const char* folderDefaultAcl; // where set
    std::vector<const Account*> savers;
    bool secondName = false; // "own/fade", in a folder of the owner's
};

// Who owns `file`, who may open it and how, and its ACL, as text.
std::string rightsOf(const std::string& file) {
    struct stat status;
    if (stat(file.c_str(), &status) != 0)
        return "(gone)";
    std::string rights = "owner " + std::to_string(status.st_uid) + ":" + std::to_string(status.st_gid) +
                         ", ACL " + accessAcl(file.c_str());
    for (const Account* a : kTeamFolderUsers) {
        const std::string opened = opensAs(*a, file);
        rights +=
            ", user " + std::to_string(a->user) + " opens it " + (opened.empty() ? "not at all" : opened);
    }
    return rights;
}

// What is wrong after the savers of `c` saved, each the keys of `tracks` in turn, in the team's folder: after
// each save the file holds that saver's keys, and who may use it is what it was.
std::string problemAfterSharedSaves(const SharedTrack& c, const std::vector<const sync_device*>& tracks) {
    if (chdir("team") != 0)
        return "cannot enter the folder\n";
    const std::string before = rightsOf("sync_fade.track");
    const Bytes* const keys[] = {&kTwoKeyFile, &kThreeKeyFile};
    std::string problem;
    for (size_t i = 0; i < c.savers.size(); ++i) {
        const std::string saver = "user " + std::to_string(c.savers[i]->user);
        if (!as(*c.savers[i], [&] {
                sync_save_tracks(tracks[i]);
                return true;
            }))
            return problem + "cannot save as " + saver + "\n";
        if (const std::string held = contentProblem("sync_fade.track", *keys[i]); !held.empty())
            problem += "after the save of " + saver + " " + held;
        if (const std::string after = rightsOf("sync_fade.track"); after != before)
            problem +=
                "after the save of " + saver + ":\n  " + after + "\nwhere before it:\n  " + before + "\n";
    }
    return problem;
}

// A plain fopen(..., "wb") of a track file that is there keeps its owner, its group and its ACL: so must a
// save, or another user's save would take the file from its owner, whose next save would be lost, and the
// save of a file of a group or an ACL of its own would let in others than the file did, and shut out some.
TEST_F(TrackFile, SaveKeepsTheOwnerGroupAndAclOfTheFileItSaves) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as other users";
    const char* const namesAnother = "user::rw-,user:2003:rw-,group::r--,mask::rw-,other::r--";
    const char* const defaultNamesAnother = "user::rwx,user:2003:rwx,group::rwx,mask::rwx,other::r-x";
    const SharedTrack cases[] = {
        {"a teammate's save, then the owner's", kTeam, 0664, nullptr, nullptr, {&kTeammate, &kOwner}},
        {"the owner's save of its file of its other group", kTeam, 0640, nullptr, nullptr, {&kOwner}},
        {"the owner's save of its file of a group it is not in",
         kOtherGroup,
         0664,
         nullptr,
         nullptr,
         {&kOwner}},
        {"the owner's save of a file with an ACL of its own, then the named user's",
         kTeam,
         0664,
         namesAnother,
         nullptr,
         {&kOwner, &kNamed}},
        {"the owner's save of a file without an ACL in a folder whose default ACL names another user",
         kTeam,
         0640,
         nullptr,
         defaultNamesAnother,
         {&kOwner}},
        // Written in place as an open for writing writes it: a name the owner gave it elsewhere gives no one
        // a way in that the file does not.
        {"a teammate's save of the owner's file that has a second name",
         kTeam,
         0664,
         nullptr,
         nullptr,
         {&kTeammate},
         true},
    };
    Device two = makeDevice("sync");
    setKeys(sync_get_track(two.get(), "fade"), 2);
    Device three = makeDevice("sync");
    setKeys(sync_get_track(three.get(), "fade"), 3);
    // The users have to reach the folder.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const char* notRun = nullptr;
    for (const SharedTrack& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(makeTeamFolders(0775));
        const std::string file = "team/sync_fade.track";
        writeFile(file, kOneKeyFile);
        ASSERT_EQ(chown(file.c_str(), kOwner.user, c.fileGroup), 0);
        ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        if (c.secondName) {
            ASSERT_EQ(link(file.c_str(), "own/fade"), 0);
        }
        bool aclsHere = true;
        for (const auto& [text, place, type] : {std::tuple{c.fileAcl, file.c_str(), ACL_TYPE_ACCESS},
                                                std::tuple{c.folderDefaultAcl, "team", ACL_TYPE_DEFAULT}}) {
            if (text == nullptr)
                continue;
            if (const int error = setAcl(place, type, text); error != 0) {
                ASSERT_EQ(error, ENOTSUP) << "cannot set an ACL: " << std::strerror(error);
                aclsHere = false;
            }
        }
        if (!aclsHere) {
            notRun = c.what;
            continue;
        }
        EXPECT_IN_BOUNDED_CHILD(60, problemAfterSharedSaves(c, {two.get(), three.get()}));
    }
    if (notRun)
        GTEST_SKIP() << "\"" << notRun << "\" needs ACLs, which the file system here has not";
}

// What keeps the owner's save of its track file "fade" in the team's folder from replacing the file with one
// that has all of its rights, as it does elsewhere.
enum class Confinement {
    BindMounted, // "own/fade" is mounted at the track's name, as a container mounts a single file
    DiskFull,    // the folder is a tmpfs of 64 KiB, filled to its last page
    NoInodeLeft, // the folder is a tmpfs with no inode left for another file
    NoAcls,      // the folder is a ramfs, which keeps no ACLs
    SecondName,  // the file is "own/fade" too, linked in at the track's name
    // As BindMounted, in the team's folder mounted read-only, as a container often has it.
    BindMountedInReadOnlyFolder,
};

// What a save must keep of who may use the file.
enum class Kept {
    Rights,     // its owner, its group, its ACL and the ways each user may open it
    Access,     // the ways each user may open it
    NoneGained, // the owner's ways to open it, and no other user may open it in a way they could not before
};

struct ConfinedSave {
    const char* what;
    Confinement confinement;
    gid_t fileGroup;
    mode_t fileMode;
    const char* fileAcl; // an access ACL of its own, where set
    const Bytes* old;
    int keys; // of the track saved
    const Bytes* expected;
    bool replaced; // by a new file, else the track file is the one it was
    Kept kept;
    const char* folderDefaultAcl = nullptr; // the team folder's, where set
};

// Fills the file system that `file` is made on to its last page.
bool fillUp(const char* file) {
    const int fd = open(file, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd == -1)
        return false;
    const std::vector<char> page(4096, 'x');
    ssize_t written;
    while ((written = write(fd, page.data(), page.size())) > 0) {
    }
    const bool full = written == -1 && errno == ENOSPC;
    return close(fd) == 0 && full;
}

// What is wrong with the ways the users of the team's folder may open `file` after a save, where they had
// `before` before it: the owner's are the same, and no other user has one that they had not, nor, where
// `allKept`, lost one.
std::string accessProblem(const std::string& file, const std::vector<int>& before, bool allKept) {
    const char* const ways[] = {"not at all", "for reading", "for writing", "for reading and for writing"};
    std::string problem;
    for (size_t i = 0; i < std::size(kTeamFolderUsers); ++i) {
        const Account& a = *kTeamFolderUsers[i];
        const int after = openBitsAs(a, file);
        if (after == -1 || before[i] == -1)
            problem += "cannot become user " + std::to_string(a.user) + "\n";
        else if (i == 0 || allKept ? after != before[i] : (after & ~before[i]) != 0)
            problem += "user " + std::to_string(a.user) + " opens " + file + " " + ways[after] +
                       " where before the save it opened it " + ways[before[i]] + "\n";
    }
    return problem;
}

// Whether the file system of the working directory keeps ACLs.
bool aclsHere() {
    const char* const probe = "acl-probe";
    TestSupport::writeBytes(probe, "");
    const bool kept = setAcl(probe, ACL_TYPE_ACCESS, "u::rw-,u:2003:r--,g::---,m::r--,o::---") == 0;
    std::filesystem::remove(probe);
    return kept;
}

// Sets up the team's folder as `c` says, in mounts of this process's own, and notes each mount point in
// `mounted`; empty where that worked.
std::string confine(const ConfinedSave& c, std::vector<std::filesystem::path>& mounted) {
    const struct {
        Confinement confinement;
        const char* type;
        const char* options;
    } fileSystems[] = {{Confinement::DiskFull, "tmpfs", "size=64k"},
                       {Confinement::NoInodeLeft, "tmpfs", "nr_inodes=2"},
                       {Confinement::NoAcls, "ramfs", ""}};
    const mode_t teamMode = 02775;
    if (!makeTeamFolders(teamMode))
        return "cannot make the folders\n";
    for (const auto& f : fileSystems) {
        if (f.confinement != c.confinement)
            continue;
        if (mount(f.type, "team", f.type, 0, f.options) != 0)
            return std::string("cannot mount a ") + f.type + ": " + std::strerror(errno) + "\n";
        mounted.push_back(std::filesystem::absolute("team"));
        // The file system's root stands in place of the folder, with an owner and mode of its own.
        if (!giveTeamFolders(teamMode))
            return "cannot give the file system to the team\n";
    }
    const char* const track = "team/sync_fade.track";
    const bool bindMounted = c.confinement == Confinement::BindMounted ||
                             c.confinement == Confinement::BindMountedInReadOnlyFolder;
    const char* const file = bindMounted || c.confinement == Confinement::SecondName ? "own/fade" : track;
    TestSupport::writeBytes(file, {reinterpret_cast<const char*>(c.old->data()), c.old->size()});
    if (chown(file, kOwner.user, c.fileGroup) != 0 || chmod(file, c.fileMode) != 0)
        return "cannot give the track file its owner\n";
    if (const int error = c.fileAcl ? setAcl(file, ACL_TYPE_ACCESS, c.fileAcl) : 0; error != 0)
        return std::string("cannot give the track file its ACL: ") + std::strerror(error) + "\n";
    if (const int error = c.folderDefaultAcl ? setAcl("team", ACL_TYPE_DEFAULT, c.folderDefaultAcl) : 0;
        error != 0)
        return std::string("cannot give the folder its default ACL: ") + std::strerror(error) + "\n";
    if (bindMounted) {
        TestSupport::writeBytes(track, "");
        if (c.confinement == Confinement::BindMountedInReadOnlyFolder) {
            if (mount("team", "team", nullptr, MS_BIND, nullptr) != 0)
                return std::string("cannot mount the folder: ") + std::strerror(errno) + "\n";
            mounted.push_back(std::filesystem::absolute("team"));
            if (mount(nullptr, "team", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
                return std::string("cannot make the folder read-only: ") + std::strerror(errno) + "\n";
        }
        if (mount(file, track, nullptr, MS_BIND, nullptr) != 0)
            return std::string("cannot mount the file: ") + std::strerror(errno) + "\n";
        mounted.push_back(std::filesystem::absolute(track));
    }
    if (c.confinement == Confinement::SecondName && link(file, track) != 0)
        return "cannot link the file in\n";
    if (c.confinement == Confinement::DiskFull && !fillUp("team/filler"))
        return "cannot fill the disk\n";
    if (c.confinement == Confinement::NoInodeLeft && fillUp("team/filler"))
        return "the file system has inodes left\n";
    return "";
}

// What is wrong after the owner saved the track `d` in the team's folder confined as `c` says: the file
// holds what `c` expects, written as it expects, with who may use it kept, and nothing else is left there.
std::string problemAfterConfinedSave(const ConfinedSave& c, const sync_device* d) {
    if (!mountsOfItsOwn())
        return "cannot have mounts of its own\n";
    std::vector<std::filesystem::path> mounted;
    const std::string problem = [&] {
        if (std::string problem = confine(c, mounted); !problem.empty())
            return problem;
        const std::string track = "team/sync_fade.track";
        struct stat before, after;
        std::vector<int> openedBefore;
        for (const Account* a : kTeamFolderUsers)
            openedBefore.push_back(openBitsAs(*a, track));
        const std::string rightsBefore = rightsOf(track);
        if (stat(track.c_str(), &before) != 0)
            return std::string("the track file is not there\n");
        if (!as(kOwner, [d] {
                if (chdir("team") != 0)
                    return false;
                sync_save_tracks(d);
                return true;
            }))
            return std::string("cannot save as the owner\n");
        std::string problem = contentProblem(track, *c.expected);
        if (stat(track.c_str(), &after) != 0)
            return problem + "the track file has gone\n";
        if (const bool replaced = after.st_ino != before.st_ino; replaced != c.replaced)
            problem += replaced ? "the track file was replaced\n" : "the track file was not replaced\n";
        if (c.kept == Kept::Rights) {
            if (const std::string rights = rightsOf(track); rights != rightsBefore)
                problem += "after the save:\n  " + rights + "\nwhere before it:\n  " + rightsBefore + "\n";
        } else {
            problem += accessProblem(track, openedBefore, c.kept == Kept::Access);
        }
        std::set<std::string> files = {"sync_fade.track"};
        if (c.confinement == Confinement::DiskFull)
            files.insert("filler");
        return problem + filesProblem(files, "team");
    }();
    // Before the child leaves and removes its scratch folder, which a mount in it would keep from going.
    for (auto point = mounted.rbegin(); point != mounted.rend(); ++point) {
        if (umount2(point->c_str(), MNT_DETACH) != 0)
            return problem + "cannot unmount " + point->string() + "\n";
    }
    return problem;
}

// A save lands wherever an open for writing of its file would write it, and gives no one a way in that the
// file did not: where the file cannot be replaced (a file mounted at its name, also in a read-only folder, a
// disk with no room for a new file), it is rewritten in place, which keeps it whole where even that has no
// room; where it can only be replaced, as it has another name, and the new file cannot have its group, the
// rights that only some of the old group class had go.
TEST_F(TrackFile, SaveLandsWhereAnOpenForWritingWouldAndGivesNoOneAccessTheFileDidNotGive) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as other users";
    if (!inChild(mountsOfItsOwn))
        GTEST_SKIP() << "cannot have mounts of its own here";
    // More keys than fit in the page that the file of one key takes.
    constexpr int kPageAndMoreOfKeys = 500;
    const char* const shutsNamedOut = "user::rw-,user:2003:---,group::r--,mask::r--,other::r--";
    const char* const shutsGroupOut = "user::rw-,user:2003:r--,group::---,mask::r--,other::r--";
    const char* const shutsTeamOut = "user::rw-,group::r--,group:2345:---,mask::r--,other::r--";
    // The named user's and the group's entries give more than the mask lets through, the others' too.
    const char* const masksNamed = "user::rw-,user:2003:rw-,group::rw-,mask::r--,other::rw-";
    const ConfinedSave cases[] = {
        {"a file bind-mounted at the track's name", Confinement::BindMounted, kTeam, 0640, nullptr,
         &kOneKeyFile, 2, &kTwoKeyFile, false, Kept::Rights},
        {"a file bind-mounted at the track's name in a read-only folder",
         Confinement::BindMountedInReadOnlyFolder, kTeam, 0640, nullptr, &kOneKeyFile, 2, &kTwoKeyFile, false,
         Kept::Rights},
        {"a full disk, as many keys as the file holds", Confinement::DiskFull, kTeam, 0640, nullptr,
         &kOtherTwoKeyFile, 2, &kTwoKeyFile, false, Kept::Rights},
        {"a full disk, more keys than the file's room holds", Confinement::DiskFull, kTeam, 0640, nullptr,
         &kOneKeyFile, kPageAndMoreOfKeys, &kOneKeyFile, false, Kept::Rights},
        {"no inode left for a new file", Confinement::NoInodeLeft, kTeam, 0640, nullptr, &kOneKeyFile, 2,
         &kTwoKeyFile, false, Kept::Rights},
        {"a file system without ACLs", Confinement::NoAcls, kTeam, 0640, nullptr, &kOneKeyFile, 2,
         &kTwoKeyFile, true, Kept::Rights},
        // The new file cannot have the group: its group class and the others get only what the others and
        // every user of the old group class had, so that a user whom the old group class kept out gains
        // nothing, and the others keep what no one was kept from.
        {"the owner's file of a group she is not in, with a second name", Confinement::SecondName,
         kOtherGroup, 0640, nullptr, &kOneKeyFile, 2, &kTwoKeyFile, true, Kept::NoneGained},
        {"the owner's file of a group she is not in that the group may not read, with a second name",
         Confinement::SecondName, kOtherGroup, 0604, nullptr, &kOneKeyFile, 2, &kTwoKeyFile, true,
         Kept::NoneGained},
        {"the owner's file of a group she is not in whose ACL shuts a user out, with a second name",
         Confinement::SecondName, kOtherGroup, 0644, shutsNamedOut, &kOneKeyFile, 2, &kTwoKeyFile, true,
         Kept::NoneGained},
        {"the owner's file of a group she is not in whose ACL shuts its group out, with a second name",
         Confinement::SecondName, kOtherGroup, 0644, shutsGroupOut, &kOneKeyFile, 2, &kTwoKeyFile, true,
         Kept::NoneGained},
        {"the owner's file of a group she is not in whose ACL shuts another group out, with a second name",
         Confinement::SecondName, kOtherGroup, 0644, shutsTeamOut, &kOneKeyFile, 2, &kTwoKeyFile, true,
         Kept::NoneGained},
        {"the owner's file of a group she is not in whose ACL's mask caps a user, with a second name",
         Confinement::SecondName, kOtherGroup, 0646, masksNamed, &kOneKeyFile, 2, &kTwoKeyFile, true,
         Kept::NoneGained},
        {"the owner's plain 0644 file of a group she is not in, with a second name", Confinement::SecondName,
         kOtherGroup, 0644, nullptr, &kOneKeyFile, 2, &kTwoKeyFile, true, Kept::Access},
        // The new file gets the entries of the folder's default ACL, which the old one had not.
        {"the owner's plain 0644 file of a group she is not in, with a second name, in a folder whose "
         "default ACL shuts a user out",
         Confinement::SecondName, kOtherGroup, 0644, nullptr, &kOneKeyFile, 2, &kTwoKeyFile, true,
         Kept::Access, "user::rwx,user:2004:---,group::rwx,mask::rwx,other::r-x"},
    };
    // The users have to reach the folders.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const char* notRun = nullptr;
    for (const ConfinedSave& c : cases) {
        SCOPED_TRACE(c.what);
        if ((c.fileAcl != nullptr || c.folderDefaultAcl != nullptr) && !aclsHere()) {
            notRun = c.what;
            continue;
        }
        Device d = makeDevice("sync");
        setKeys(sync_get_track(d.get(), "fade"), c.keys);
        EXPECT_IN_BOUNDED_CHILD(60, problemAfterConfinedSave(c, d.get()));
    }
    if (notRun)
        GTEST_SKIP() << "\"" << notRun << "\" needs ACLs, which the file system here has not";
}

// The file systems that the nearly full saves run on, each made on an image of the save's own.
enum class NearlyFull {
    Btrfs,         // as mkfs.btrfs makes it
    MixedBtrfs,    // with data and metadata in the same block groups, as its manual advises below 5 GiB
    BtrfsQuota,    // a btrfs with room to spare, the save in a subvolume whose quota is nearly reached
    ReflinkedXfs,  // an XFS, as mkfs.xfs makes it, where the track file shares its blocks with a copy
    OverlayBtrfs,  // an overlayfs whose lower, upper and work folders lie on a btrfs, as containers have it
    BindfsOnBtrfs, // a FUSE mount of a folder of a btrfs, made by bindfs
    Fuse2fs,       // an ext4 served by fuse2fs, the FUSE driver of ext2/3/4, in place of the kernel's
    Ext4,          // as mkfs.ext4 makes it, without blocks kept for root
    Xfs,           // as mkfs.xfs makes it
};

// What a save must leave in the track file.
enum class Saved {
    New,      // the new keys
    Old,      // the old keys
    OldOrNew, // the old keys or the new ones, but never some of each
};

constexpr int kManyKeys = 20000;

// The owner's track file "fade" of `oldKeys` keys, saved with 20000 others where `room` bytes are left to
// users just before the save, by a saver whose file-size limit is `sizeLimit`.
struct NearlyFullSave {
    std::optional<NearlyFull> fileSystem; // none: the test's own folder
    const Account* saver;      // the owner, in the folder "own" of hers, or a teammate, in the team's folder
    std::optional<off_t> room; // none: the file system is not filled
    Saved saved;
    rlim_t sizeLimit = RLIM_INFINITY;
    int oldKeys = kManyKeys;
};

// Leaves `room` bytes free to users on the file system of the working directory, by the file "filler", as
// the file system counts them; the problem where it cannot.
std::string leaveFree(off_t room) {
    const int fd = open("filler", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd == -1)
        return std::string("cannot make the filler: ") + std::strerror(errno) + "\n";
    std::string problem = "cannot leave " + std::to_string(room) + " bytes free\n";
    // The count of free blocks follows the writes only once they are on disk.
    for (int attempt = 0; attempt < 10; ++attempt) {
        struct statvfs system;
        struct stat filler;
        if (syncfs(fd) != 0 || fstatvfs(fd, &system) != 0 || fstat(fd, &filler) != 0)
            break;
        const off_t free = static_cast<off_t>(system.f_bavail * system.f_frsize);
        if (free == room) {
            problem.clear();
            break;
        }
        if (free > room ? posix_fallocate(fd, filler.st_size, free - room) != 0
                        : ftruncate(fd, std::max<off_t>(0, filler.st_size - (room - free))) != 0)
            break;
    }
    close(fd);
    return problem;
}

// Leaves `room` bytes to users on the file system of the working directory as the file system itself
// refuses more: a spare file of that size is taken, the rest filled by "filler" until the file system or
// its quota takes nothing more, and the spare removed. A btrfs counts its free room too loosely to be asked.
std::string leaveRoomAsRefused(off_t room) {
    const int spare = open("spare", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int error = spare == -1 ? errno : posix_fallocate(spare, 0, room);
    if (spare != -1)
        close(spare);
    if (error != 0)
        return std::string("cannot take the spare room: ") + std::strerror(error) + "\n";
    const int fd = open("filler", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd == -1)
        return std::string("cannot make the filler: ") + std::strerror(errno) + "\n";
    // Reserved in ever smaller pieces, then written, as a btrfs still takes writes where it refuses more
    // reservations.
    off_t size = 0;
    for (const off_t piece : {off_t{16} << 20, off_t{1} << 20, off_t{64} << 10, off_t{4} << 10}) {
        while (posix_fallocate(fd, size, piece) == 0)
            size += piece;
    }
    const std::vector<char> page(4096, 'x');
    ssize_t written;
    while ((written = pwrite(fd, page.data(), page.size(), size)) > 0)
        size += written;
    const int refusal = errno;
    std::string problem;
    if (written == 0 || (refusal != ENOSPC && refusal != EDQUOT))
        problem = std::string("the filler's writes ended in: ") + std::strerror(refusal) + "\n";
    else if (fsync(fd) != 0 || unlink("spare") != 0 || syncfs(fd) != 0)
        problem = std::string("cannot give the spare room back: ") + std::strerror(errno) + "\n";
    close(fd);
    return problem;
}

// Makes `copy` a copy of `file` that shares its blocks, as cp makes one where the file system can.
std::string shareBlocks(const char* file, const char* copy) {
    const int from = open(file, O_RDONLY | O_CLOEXEC);
    const int to = open(copy, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    std::string problem;
    if (from == -1 || to == -1 || ioctl(to, FICLONE, from) != 0)
        problem =
            std::string("cannot share the track file's blocks with a copy: ") + std::strerror(errno) + "\n";
    for (const int fd : {from, to}) {
        if (fd != -1)
            close(fd);
    }
    return problem;
}

// How `file` differs from both the track files `old` and `saved`: its length and the keys it holds of each.
std::string mixProblem(const std::string& file, const Bytes& old, const Bytes& saved) {
    const std::string bytes = TestSupport::readBytes(file);
    const Bytes held(bytes.begin(), bytes.end());
    if (held == old || held == saved)
        return "";
    constexpr size_t keyBytes = 9;
    const auto keysOf = [&](const Bytes& track) {
        int keys = 0;
        for (size_t at = 4; at + keyBytes <= std::min(held.size(), track.size()); at += keyBytes)
            keys += std::equal(held.begin() + at, held.begin() + at + keyBytes, track.begin() + at);
        return std::to_string(keys);
    };
    return file + " holds " + std::to_string(held.size()) + " bytes, " + keysOf(saved) +
           " keys of the new track and " + keysOf(old) + " of the old one\n";
}

// The 512-byte blocks that `file` takes on its file system.
blkcnt_t blocksOf(const std::string& file) {
    struct stat status;
    return stat(file.c_str(), &status) == 0 ? status.st_blocks : -1;
}

// Writes `bytes` to the new file `name` and has them on disk, as a plain copy of a track file takes its room.
std::string writePlainCopy(const std::string& name, const Bytes& bytes) {
    TestSupport::writeBytes(name, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    const int fd = open(name.c_str(), O_RDONLY | O_CLOEXEC);
    const bool synced = fd != -1 && fsync(fd) == 0;
    if (fd != -1)
        close(fd);
    return synced ? "" : "cannot have the plain copy " + name + " on disk\n";
}

// Where `file` holds the bytes of `plain`, a plain copy of them, whether it takes more blocks than that copy,
// but for one block of the file system's own (an index of where its blocks lie, say): the room that a rewrite
// took past the end and never gave back.
std::string keptRoomProblem(const std::string& file, const std::string& plain) {
    if (TestSupport::readBytes(file) != TestSupport::readBytes(plain))
        return "";
    struct statvfs system;
    if (statvfs(file.c_str(), &system) != 0)
        return "cannot look at the file system of " + file + "\n";
    const blkcnt_t held = blocksOf(file), copied = blocksOf(plain);
    if (held <= copied + static_cast<blkcnt_t>(system.f_frsize / 512))
        return "";
    return file + " takes " + std::to_string(held) + " blocks of 512 bytes, a plain copy of it " +
           std::to_string(copied) + "\n";
}

// Saves `d` as `saver` in `folder`, in a child whose soft file-size limit is `sizeLimit` and whose SIGXFSZ
// has its default action, as in a program that never heard of it: a write past the limit ends the child.
std::string problemOfSaveUnderLimit(const Account& saver, const std::string& folder, rlim_t sizeLimit,
                                    const sync_device* d) {
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGXFSZ, SIG_DFL);
        rlimit limit;
        if (getrlimit(RLIMIT_FSIZE, &limit) != 0)
            _exit(1);
        limit.rlim_cur = std::min(sizeLimit, limit.rlim_max);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || !become(saver) || chdir(folder.c_str()) != 0)
            _exit(1);
        sync_save_tracks(d);
        _exit(0);
    }
    int status = 0;
    const std::string who = "user " + std::to_string(saver.user);
    if (child == -1 || waitpid(child, &status, 0) != child)
        return "cannot start the save as " + who + "\n";
    if (WIFSIGNALED(status))
        return "the save as " + who + " was ended by " + strsignal(WTERMSIG(status)) + "\n";
    return WEXITSTATUS(status) == 0 ? "" : "cannot save as " + who + "\n";
}

// What is wrong after the save `c` on the nearly full file system of the working directory.
std::string problemOnNearlyFullDisk(const NearlyFullSave& c, const sync_device* d) {
    if (!makeTeamFolders(02775))
        return "cannot make the folders\n";
    const std::string folder = c.saver == &kOwner ? "own" : "team";
    const std::string file = folder + "/sync_fade.track";
    const Bytes old = trackFileOf(c.oldKeys, half);
    const Bytes saved = trackFileOf(kManyKeys, quarterOfRow);
    TestSupport::writeBytes(file, {reinterpret_cast<const char*>(old.data()), old.size()});
    if (chown(file.c_str(), kOwner.user, kTeam) != 0 || chmod(file.c_str(), 0664) != 0)
        return "cannot give the track file its owner\n";
    const bool shared = c.fileSystem == NearlyFull::ReflinkedXfs;
    const bool xfs = shared || c.fileSystem == NearlyFull::Xfs;
    if (std::string problem = shared ? shareBlocks(file.c_str(), "copy") : ""; !problem.empty())
        return problem;
    // What the track file may take once saved, by copies made while there is room for them.
    if (std::string problem = writePlainCopy("plain-old", old) + writePlainCopy("plain-new", saved);
        !problem.empty())
        return problem;
    // XFS counts its free room exactly.
    if (std::string problem = !c.room ? ""
                              : xfs   ? leaveFree(*c.room)
                                      : leaveRoomAsRefused(*c.room);
        !problem.empty())
        return problem;
    if (std::string problem = problemOfSaveUnderLimit(*c.saver, folder, c.sizeLimit, d); !problem.empty())
        return problem;
    const std::string held = c.saved == Saved::New   ? contentProblem(file, saved)
                             : c.saved == Saved::Old ? contentProblem(file, old)
                                                     : mixProblem(file, old, saved);
    return held + keptRoomProblem(file, "plain-old") + keptRoomProblem(file, "plain-new") +
           filesProblem({"sync_fade.track"}, folder) + (shared ? contentProblem("copy", old) : "");
}

// The program `name` on the PATH or in the system's own folders; empty where there is none.
std::string programNamed(const char* name) {
    const char* const path = std::getenv("PATH");
    const std::string folders = std::string(path ? path : "") + ":/usr/sbin:/sbin";
    for (size_t start = 0, end; start < folders.size(); start = end + 1) {
        end = std::min(folders.find(':', start), folders.size());
        const std::string program = folders.substr(start, end - start) + "/" + name;
        if (end > start && access(program.c_str(), X_OK) == 0)
            return program;
    }
    return "";
}

// Runs `args` from the working directory; the problem where it fails.
std::string run(const std::vector<std::string>& args) {
    TestSupport::ChildProcess program({args, ".", {}, true});
    if (program.wait(std::chrono::seconds(30)) == 0)
        return "";
    std::string command;
    for (const std::string& arg : args)
        command += " " + arg;
    return "failed:" + command + "\n" + program.output();
}

// Whether the kernel has the file system `type`, also as a module that it loads at the first mount of that
// type, which fails here for want of a device.
bool kernelHas(const std::string& type) {
    const auto listed = [&] {
        std::ifstream systems("/proc/filesystems");
        for (std::string line; std::getline(systems, line);) {
            if (line.ends_with("\t" + type))
                return true;
        }
        return false;
    };
    if (listed())
        return true;
    inChild([&] { return mountsOfItsOwn() && mount("none", ".", type.c_str(), MS_RDONLY, nullptr) == 0; });
    return listed();
}

// How the save sees the file system it writes to.
enum class Layer {
    None,    // mounted as it is
    Overlay, // as the merged folder of an overlayfs whose folders lie on it
    Bindfs,  // through bindfs, a FUSE file system that shows one of its folders
};

// How a nearly full file system is made.
struct NearlyFullMaking {
    std::string type; // as mount takes it
    off_t imageSize;
    const char* package; // of the programs that make it
    // The first makes the file system on the image, whose name it is given last; the others run in the file
    // system once it is mounted.
    std::vector<std::vector<std::string>> commands;
    const char* folder; // where the save runs, in the mounted file system
    Layer layer = Layer::None;
    // The FUSE program that serves the image in place of the kernel's driver, named as its package is; none
    // where the kernel mounts the image from a loop device.
    const char* driver = nullptr;
    // The FUSE programs' paths, found by missingFor.
    std::string driverPath = {}, bindfs = {};
};

NearlyFullMaking makingOf(NearlyFull fileSystem) {
    constexpr off_t btrfsSize = off_t{128} << 20;
    switch (fileSystem) {
    case NearlyFull::Btrfs:
        return {"btrfs", btrfsSize, "btrfs-progs", {{"mkfs.btrfs", "-q"}}, "."};
    case NearlyFull::MixedBtrfs:
        return {"btrfs", btrfsSize, "btrfs-progs", {{"mkfs.btrfs", "-q", "-M"}}, "."};
    case NearlyFull::BtrfsQuota:
        return {"btrfs",
                btrfsSize,
                "btrfs-progs",
                {{"mkfs.btrfs", "-q"},
                 {"btrfs", "quota", "enable", "."},
                 {"btrfs", "-q", "subvolume", "create", "limited"},
                 {"btrfs", "qgroup", "limit", "32M", "limited"}},
                "limited"};
    case NearlyFull::ReflinkedXfs:
        // mkfs.xfs makes none smaller than 300 MiB.
        return {"xfs", off_t{320} << 20, "xfsprogs", {{"mkfs.xfs", "-q"}}, "."};
    case NearlyFull::OverlayBtrfs:
        return {"btrfs", btrfsSize, "btrfs-progs", {{"mkfs.btrfs", "-q"}}, ".", Layer::Overlay};
    case NearlyFull::BindfsOnBtrfs:
        return {"btrfs", btrfsSize, "btrfs-progs", {{"mkfs.btrfs", "-q"}}, ".", Layer::Bindfs};
    case NearlyFull::Fuse2fs: {
        NearlyFullMaking m = makingOf(NearlyFull::Ext4);
        m.driver = "fuse2fs";
        return m;
    }
    case NearlyFull::Ext4:
        // Without blocks kept for root, who fills the disk, so that the teammate has the room left too.
        return {"ext4", btrfsSize, "e2fsprogs", {{"mkfs.ext4", "-q", "-m", "0"}}, "."};
    case NearlyFull::Xfs:
        return {"xfs", off_t{320} << 20, "xfsprogs", {{"mkfs.xfs", "-q"}}, "."};
    }
    return {};
}

// What this machine lacks to make `m`, empty where it has all of it; the commands of `m` then name their
// programs by path.
std::string missingFor(NearlyFullMaking& m) {
    if (!m.driver && access("/dev/loop-control", F_OK) != 0)
        return "loop devices (/dev/loop-control)";
    for (std::vector<std::string>& command : m.commands) {
        const std::string program = programNamed(command[0].c_str());
        if (program.empty())
            return command[0] + " (" + m.package + ")";
        command[0] = program;
    }
    if (!m.driver && !kernelHas(m.type))
        return m.type + " in its kernel";
    if (m.layer == Layer::Overlay && !kernelHas("overlay"))
        return "overlay in its kernel";
    if (m.driver || m.layer == Layer::Bindfs) {
        if (access("/dev/fuse", F_OK) != 0)
            return "FUSE (/dev/fuse)";
        if (!kernelHas("fuse"))
            return "fuse in its kernel";
    }
    if (m.driver && (m.driverPath = programNamed(m.driver)).empty())
        return std::string(m.driver) + " (" + m.driver + ")";
    if (m.layer == Layer::Bindfs && (m.bindfs = programNamed("bindfs")).empty())
        return "bindfs (bindfs)";
    return "";
}

// Starts `args`, a FUSE program that stays in the foreground, as `fuse`, and waits until its mount at
// `folder` is there; the problem where it ends before.
std::string serveByFuse(const std::vector<std::string>& args, const char* folder,
                        std::optional<TestSupport::ChildProcess>& fuse) {
    fuse.emplace(TestSupport::ChildProcess::Options{args, ".", {}, true});
    // It serves the folder once the mount is there, which may take a while.
    for (struct statfs mounted; statfs(folder, &mounted) != 0 || mounted.f_type != FUSE_SUPER_MAGIC;) {
        if (fuse->wait(std::chrono::milliseconds(50)))
            return args[0] + " ended before it served " + folder + ":\n" + fuse->output();
    }
    return "";
}

// Unmounts `folder`, and waits for `fuse`, where it served it, to end and let go of what lies under it.
std::string unmount(const char* folder, std::optional<TestSupport::ChildProcess>& fuse) {
    std::string problem;
    if (umount2(folder, 0) != 0) {
        problem = std::string("cannot unmount ") + folder + ": " + std::strerror(errno) + "\n";
        umount2(folder, MNT_DETACH);
    }
    if (fuse && !fuse->wait(std::chrono::seconds(30)))
        problem += std::string("the FUSE program of ") + folder + " did not end once it was unmounted\n";
    return problem;
}

// Shows the working directory, the root of a file system of the test's own, at "../view" as `m` says, and
// enters that; bindfs, which serves it until it is unmounted, is kept in `bindfs`.
std::string enterLayer(const NearlyFullMaking& m, std::optional<TestSupport::ChildProcess>& bindfs) {
    if (mkdir("../view", 0755) != 0)
        return std::string("cannot make the view: ") + std::strerror(errno) + "\n";
    if (m.layer == Layer::Overlay) {
        for (const char* folder : {"lower", "upper", "work"}) {
            if (mkdir(folder, 0755) != 0)
                return std::string("cannot make ") + folder + ": " + std::strerror(errno) + "\n";
        }
        // Relative folders, taken from the working directory: the scratch folder's path may hold a comma.
        if (mount("overlay", "../view", "overlay", 0, "lowerdir=lower,upperdir=upper,workdir=work") != 0)
            return std::string("cannot mount the overlay: ") + std::strerror(errno) + "\n";
    } else {
        if (mkdir("shown", 0755) != 0)
            return std::string("cannot make the folder to show: ") + std::strerror(errno) + "\n";
        if (std::string problem = serveByFuse({m.bindfs, "-f", "shown", "../view"}, "../view", bindfs);
            !problem.empty())
            return problem;
    }
    return chdir("../view") == 0 ? "" : "cannot enter the view\n";
}

// Makes the file system of `c` as `m` says, mounts it in the working directory, has the save of `c` done
// there, and unmounts and detaches it again whatever happened.
std::string problemAfterSaveOnNearlyFullDisk(const NearlyFullSave& c, const sync_device* d,
                                             const NearlyFullMaking& m) {
    if (!mountsOfItsOwn())
        return "cannot have mounts of its own\n";
    TestSupport::writeBytes("disk.img", "");
    if (truncate("disk.img", m.imageSize) != 0)
        return "cannot make the image\n";
    std::vector<std::string> make = m.commands[0];
    make.push_back("disk.img");
    if (std::string problem = run(make); !problem.empty())
        return problem;
    if (mkdir("disk", 0755) != 0)
        return "cannot make the folder of the " + m.type + "\n";
    std::optional<LoopDevice> loop;
    std::optional<TestSupport::ChildProcess> driver, bindfs;
    if (m.driver) {
        // The kernel judges who may use a file, with all of the user's groups: fuse2fs would judge by the
        // primary group alone.
        if (std::string problem = serveByFuse(
                {m.driverPath, "disk.img", "disk", "-f", "-o", "allow_other,default_permissions,fakeroot"},
                "disk", driver);
            !problem.empty())
            return problem;
    } else {
        loop.emplace("disk.img");
        if (!loop->problem().empty())
            return loop->problem();
        if (mount(loop->path().c_str(), "disk", m.type.c_str(), 0, nullptr) != 0)
            return "cannot mount the " + m.type + ": " + std::strerror(errno) + "\n";
    }
    const std::filesystem::path scratch = std::filesystem::current_path();
    std::string problem = [&] {
        if (chdir("disk") != 0)
            return "cannot enter the " + m.type + "\n";
        for (auto command = m.commands.begin() + 1; command != m.commands.end(); ++command) {
            if (std::string problem = run(*command); !problem.empty())
                return problem;
        }
        if (chdir(m.folder) != 0)
            return std::string("cannot enter ") + m.folder + "\n";
        if (std::string problem = m.layer == Layer::None ? "" : enterLayer(m, bindfs); !problem.empty())
            return problem;
        return problemOnNearlyFullDisk(c, d);
    }();
    if (chdir(scratch.c_str()) != 0)
        problem += "cannot leave the " + m.type + "\n";
    if (m.layer != Layer::None && std::filesystem::exists("view"))
        problem += unmount("view", bindfs);
    // Where it is still in use, it goes with the last process of these mounts, and the device with it.
    return problem + unmount("disk", driver);
}

// Adds `missing` to the list `notRun` of what this machine lacks, where it is not named there yet: the btrfs
// rows lack the same.
void noteMissing(std::string& notRun, const std::string& missing) {
    if (notRun.find(missing) == std::string::npos)
        notRun += (notRun.empty() ? "" : ", ") + missing;
}

// Who saves, as the rows name it.
const char* whoseSave(const Account* saver) {
    return saver == &kOwner ? "the owner's save" : "a teammate's save";
}

// The track "fade" of kManyKeys keys, as the saves on nearly full file systems write it.
Device manyKeysDevice() {
    // Read from a file of them: key by key, a track this long takes seconds to make under the sanitizers.
    const Bytes saved = trackFileOf(kManyKeys, quarterOfRow);
    TestSupport::writeBytes("sync_fade.track", {reinterpret_cast<const char*>(saved.data()), saved.size()});
    Device d = makeDevice("sync");
    EXPECT_EQ(sync_get_track(d.get(), "fade")->num_keys, kManyKeys);
    std::filesystem::remove("sync_fade.track");
    return d;
}

// A rewrite in place needs more room than the new length where writing over a block takes a new one: on a
// file system that copies on write, also behind an overlay or a FUSE mount, or over blocks that the file
// shares with a copy. A save there with too little room keeps the old file whole, as a longer save on a full
// disk does elsewhere, and one with room lands: the room taken to know that is given back before the writes.
// The room is what the file system itself takes before it refuses: its count of free blocks may say more.
TEST_F(TrackFile, SaveOnANearlyFullDiskLeavesTheOldKeysOrTheNewNeverSomeOfEach) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as other users and mount a file system";
    if (!inChild(mountsOfItsOwn))
        GTEST_SKIP() << "cannot have mounts of its own here";
    using enum NearlyFull;
    // Each file system, saved on by each saver with each room left, over a file of `oldKeys` keys. The new
    // file takes 176 KiB: from the room `landsFrom` on, the save must land.
    const struct {
        NearlyFull fileSystem;
        const char* what;
        std::vector<const Account*> savers;
        std::vector<off_t> rooms;
        off_t landsFrom;
        int oldKeys = kManyKeys;
    } grids[] = {
        {Btrfs,
         "a btrfs",
         {&kOwner, &kTeammate},
         {20 << 10, 100 << 10, 172 << 10, 256 << 10, 320 << 10, 1 << 20},
         256 << 10},
        {MixedBtrfs,
         "a btrfs of mixed block groups",
         {&kOwner, &kTeammate},
         {20 << 10, 64 << 10, 128 << 10, 176 << 10, 2 << 20},
         2 << 20},
        {BtrfsQuota, "a btrfs quota", {&kOwner, &kTeammate}, {64 << 10, 2 << 20}, 2 << 20},
        {ReflinkedXfs,
         "an XFS, blocks shared with a copy",
         {&kOwner, &kTeammate},
         {160 << 10, 176 << 10, 192 << 10, 256 << 10, 2 << 20},
         2 << 20},
        {OverlayBtrfs,
         "an overlay on a btrfs",
         {&kTeammate},
         {16 << 10, 64 << 10, 172 << 10, 2 << 20},
         2 << 20},
        {BindfsOnBtrfs, "bindfs on a btrfs", {&kTeammate}, {16 << 10, 64 << 10, 172 << 10, 2 << 20}, 2 << 20},
        {Fuse2fs, "fuse2fs", {&kTeammate}, {16 << 10, 64 << 10, 172 << 10, 256 << 10, 2 << 20}, 256 << 10},
        // A rewrite there writes over the file's blocks where they lie, and takes no room.
        {Ext4, "an ext4", {&kOwner, &kTeammate}, {16 << 10, 64 << 10}, 0},
        // XFS wants the whole range that it reserves free, even where the file has its blocks: with less room
        // than the file, the save may keep the old one.
        {Xfs, "an XFS", {&kTeammate}, {64 << 10, 192 << 10, 256 << 10, 320 << 10}, 192 << 10},
        {Btrfs,
         "a btrfs, the track growing from 10000 keys",
         {&kOwner, &kTeammate},
         {64 << 10, 172 << 10, 256 << 10, 2 << 20},
         256 << 10,
         kManyKeys / 2},
    };
    const Device d = manyKeysDevice();
    std::string notRun;
    for (const auto& grid : grids) {
        NearlyFullMaking making = makingOf(grid.fileSystem);
        if (const std::string missing = missingFor(making); !missing.empty()) {
            noteMissing(notRun, missing);
            continue;
        }
        for (const Account* saver : grid.savers) {
            for (const off_t room : grid.rooms) {
                const NearlyFullSave c{.fileSystem = grid.fileSystem,
                                       .saver = saver,
                                       .room = room,
                                       .saved = room >= grid.landsFrom ? Saved::New : Saved::OldOrNew,
                                       .oldKeys = grid.oldKeys};
                SCOPED_TRACE(std::string(grid.what) + ", " + whoseSave(saver) + ", " +
                             std::to_string(room >> 10) + " KiB left");
                EXPECT_IN_BOUNDED_CHILD(60, problemAfterSaveOnNearlyFullDisk(c, d.get(), making));
            }
        }
    }
    if (!notRun.empty())
        GTEST_SKIP() << "some rows were not run: this machine has no " << notRun;
}

// A file-size limit ends a program with SIGXFSZ at its first write past it, unless the program took that
// signal in hand. A save whose new file would pass the limit keeps the old one whole and writes nothing; one
// within it lands, also where the old and the new lengths together pass it, which the room that a rewrite
// takes on a btrfs must not make the file. Only where that room can be taken by making the file longer
// alone, as through bindfs, does the rewrite need both lengths within the limit.
TEST_F(TrackFile, SaveUnderAFileSizeLimitNeverEndsTheProgramAndLandsWhereTheFileFits) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as other users";
    // The new file is 176 KiB long, the old one as long.
    constexpr rlim_t belowTheNewLength = 128 << 10, belowBothLengths = 256 << 10, aboveBoth = 384 << 10;
    const std::vector<const Account*> both = {&kOwner, &kTeammate}, teammate = {&kTeammate};
    const struct {
        std::optional<NearlyFull> fileSystem; // none: the test's own folder
        const char* what;
        const std::vector<const Account*>& savers;
        rlim_t limit;
        Saved saved;
    } cases[] = {
        {std::nullopt, "the test's own folder", both, belowTheNewLength, Saved::Old},
        {NearlyFull::Btrfs, "a btrfs", both, belowTheNewLength, Saved::Old},
        {NearlyFull::Btrfs, "a btrfs", both, belowBothLengths, Saved::New},
        {NearlyFull::BindfsOnBtrfs, "bindfs on a btrfs", teammate, belowBothLengths, Saved::Old},
        {NearlyFull::BindfsOnBtrfs, "bindfs on a btrfs", teammate, aboveBoth, Saved::New},
    };
    // The users have to reach the folders.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const Device d = manyKeysDevice();
    std::string notRun;
    for (const auto& c : cases) {
        NearlyFullMaking making = c.fileSystem ? makingOf(*c.fileSystem) : NearlyFullMaking{};
        if (const std::string missing = c.fileSystem ? missingFor(making) : ""; !missing.empty()) {
            noteMissing(notRun, missing);
            continue;
        }
        for (const Account* saver : c.savers) {
            const NearlyFullSave save{c.fileSystem, saver, std::nullopt, c.saved, c.limit};
            SCOPED_TRACE(std::string(c.what) + ", " + whoseSave(saver) + ", a limit of " +
                         std::to_string(c.limit >> 10) + " KiB");
            if (c.fileSystem)
                EXPECT_IN_BOUNDED_CHILD(60, problemAfterSaveOnNearlyFullDisk(save, d.get(), making));
            else
                EXPECT_IN_BOUNDED_CHILD(60, problemOnNearlyFullDisk(save, d.get()));
        }
    }
    if (!notRun.empty())
        GTEST_SKIP() << "some rows were not run: this machine has no " << notRun;
}

// What is wrong after `saver`, the owner, saved the track "fade" in the team's folder, where a teammate had
// put a link to another file of the owner's, `own/private`, at the track's name: that file is as it was, and
// the track file holds `expected`.
std::string problemAfterSavingOverAHardLink(const sync_device* d, const Account& saver,
                                            const Bytes& expected) {
    if (chdir("team") != 0)
        return "cannot enter the folder\n";
    if (!as(saver, [&] {
            sync_save_tracks(d);
            return true;
        }))
        return "cannot save as the owner\n";
    return contentProblem("../own/private", kOneKeyFile) + contentProblem("sync_fade.track", expected);
}

// A file of the saver's own that has another name may be another file of the saver's, linked in at the
// track's name by someone who may write in the folder: a save must not write it. Where the folder lets the
// saver, it replaces the file, even though the group cannot be kept, as it is when the file is the saver's
// alone; elsewhere it leaves it.
TEST_F(TrackFile, SaveNeverWritesIntoAnotherFileOfTheSaversLinkedInAtTheTracksName) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can act as other users";
    const struct {
        const char* what;
        Account saver;
        Bytes expected; // in the track file after the save
    } cases[] = {
        {"the owner may write in the folder", kOwner, kTwoKeyFile},
        {"the owner, no longer in the team, may not", {kOwner.user, kOwner.group, {}}, kOneKeyFile},
    };
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    // The users have to reach the folders.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(makeTeamFolders(0775));
        // Of a group the owner is not in, and open to the teammate, whom the kernel then lets make the link.
        writeFile("own/private", kOneKeyFile);
        ASSERT_EQ(chown("own/private", kOwner.user, kOtherGroup), 0);
        ASSERT_EQ(chmod("own/private", 0666), 0);
        ASSERT_TRUE(as(kTeammate, [] { return link("own/private", "team/sync_fade.track") == 0; }));
        EXPECT_IN_BOUNDED_CHILD(60, problemAfterSavingOverAHardLink(d.get(), c.saver, c.expected));
    }
}

// A file that a save replaces gives the new one its permission bits, not a set-user-ID, set-group-ID or
// sticky bit, which no track file needs.
TEST_F(TrackFile, SaveKeepsOnlyThePermissionBits) {
    const struct {
        mode_t old;
        mode_t saved;
    } cases[] = {{06755, 0755}, {04700, 0700}, {02750, 0750}, {01644, 0644}, {0640, 0640}};
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(octal(c.old));
        writeFile("sync_fade.track", kOneKeyFile);
        ASSERT_EQ(chmod("sync_fade.track", c.old), 0);
        sync_save_tracks(d.get());
        EXPECT_EQ(readFile("sync_fade.track"), kTwoKeyFile);
        struct stat status;
        ASSERT_EQ(stat("sync_fade.track", &status), 0);
        EXPECT_EQ(octal(status.st_mode), octal(c.saved));
    }
}

// Another user may rename a link of the saver's over their own while the save follows it (from a folder both
// may write in). Whatever link is at the name when it is judged, the text followed must be that link's: the
// saver's file in a folder of its own is never written through the other user's link, and the file the
// saver's link leads to is written where that link was judged.
TEST_F(TrackFile, SaveFollowsOnlyTheLinkItJudged) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make other users' links";
    const struct {
        const char* what;
        bool othersLinkFirst; // at the track's name, else the saver's own is there first
    } cases[] = {
        {"another user's link looked at, then the saver's put in its place", true},
        {"the saver's link looked at, then another user's put in its place", false},
    };
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    setKeys(sync_get_track(d.get(), "other"), 2);
    // The other users have to reach the folders.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    const std::string own = dir / "own" / "private.track";
    const std::string saversTarget = dir / "files" / "fade.track";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* folder : {"sticky", "shared", "own", "files"}) {
            std::filesystem::remove_all(folder);
            ASSERT_TRUE(std::filesystem::create_directory(folder));
        }
        ASSERT_EQ(chmod("sticky", 01777), 0);
        ASSERT_EQ(chmod("shared", 0777), 0);
        for (const char* folder : {"own", "files"})
            ASSERT_EQ(chown(folder, kOtherUser, kOtherUser), 0);
        writeFile(own, kOneKeyFile);
        ASSERT_EQ(chown(own.c_str(), kOtherUser, kOtherUser), 0);
        struct stat status;
        ASSERT_EQ(stat(own.c_str(), &status), 0);
        const ino_t inode = status.st_ino;
        const char* othersPlace = c.othersLinkFirst ? "sticky/sync_fade.track" : "shared/swap";
        const char* saversPlace = c.othersLinkFirst ? "shared/swap" : "sticky/sync_fade.track";
        ASSERT_TRUE(makeLinkAs(kThirdUser, own, othersPlace));
        ASSERT_TRUE(makeLinkAs(kOtherUser, saversTarget, saversPlace));
        EXPECT_IN_BOUNDED_CHILD(60, problemAfterLinkSwap(d.get(), inode, !c.othersLinkFirst));
    }
}

// Where another user's save of a sticky folder owner's writable track file cannot take its place, the file
// is rewritten in place; the folder's owner may meanwhile put a third user's writable file at its name. The
// file opened is judged as the one looked at was, and that one is not the saver's to write.
TEST_F(TrackFile, RewriteInPlaceLeavesAloneAnotherUsersFilePutAtTheNameBeforeItsOpen) {
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can make other users' files";
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    // The other users have to reach the folder.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    ASSERT_TRUE(std::filesystem::create_directory("sticky"));
    ASSERT_EQ(chmod("sticky", 01777), 0);
    writeFile("sticky/sync_fade.track", kOneKeyFile);
    ASSERT_EQ(chmod("sticky/sync_fade.track", 0666), 0);
    writeFile("third", kThreeKeyFile);
    ASSERT_EQ(chown("third", kThirdUser, kThirdUser), 0);
    ASSERT_EQ(chmod("third", 0666), 0);
    struct stat status;
    ASSERT_EQ(stat("third", &status), 0);
    EXPECT_IN_BOUNDED_CHILD(60, problemAfterFileSwap(d.get(), status.st_ino));
}

// A link to a file that does not exist yet has that file made, as opening the link for writing would, and
// stays a link; where that open would fail, nothing is written and the link is left alone.
TEST_F(TrackFile, SaveThroughALinkToNothingYetMakesItsTarget) {
    const std::string absolute = (dir / "shared" / "fade.track").string();
    const struct {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links; // name, target
        const char* made;                                       // the file the save makes, if any
    } cases[] = {
        {"relative link", {{"sync_fade.track", "shared/fade.track"}}, "shared/fade.track"},
        {"absolute link", {{"sync_fade.track", absolute}}, "shared/fade.track"},
        // The second link lies in shared/, so its target is taken from there.
        {"link to a link",
         {{"sync_fade.track", "shared/alias"}, {"shared/alias", "fade.track"}},
         "shared/fade.track"},
        {"link into a missing folder", {{"sync_fade.track", "missing/fade.track"}}, nullptr},
        {"links that go round", {{"sync_fade.track", "loop"}, {"loop", "sync_fade.track"}}, nullptr},
    };
    Device d = makeDevice("sync");
    setKeys(sync_get_track(d.get(), "fade"), 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* old : {"sync_fade.track", "loop", "shared"})
            std::filesystem::remove_all(old);
        std::filesystem::create_directory("shared");
        std::set<std::string> files = {"shared"};
        for (const auto& [name, target] : c.links) {
            ASSERT_EQ(symlink(target.c_str(), name.c_str()), 0);
            files.insert(name);
        }
        if (c.made)
            files.insert(c.made);
        sync_save_tracks(d.get());

        for (const auto& link : c.links)
            EXPECT_TRUE(std::filesystem::is_symlink(link.first)) << link.first;
        if (c.made) {
            EXPECT_EQ(readFile(c.made), kTwoKeyFile);
        }
        std::set<std::string> held = filesHere();
        for (const auto& entry : std::filesystem::directory_iterator("shared"))
            held.insert("shared/" + entry.path().filename().string());
        EXPECT_EQ(held, files);
    }
}

size_t bytesRead = 0;
size_t countingRead(void* buffer, size_t size, size_t count, FILE* stream) {
    size_t got = fread(buffer, size, count, stream);
    bytesRead += got * size;
    return got;
}

// What is wrong with the track "t" read from the file there: it must have `keys` keys, read from `bytes`
// bytes of the file.
std::string readProblem(sync_device* d, int32_t keys, size_t bytes) {
    d->io_cb.read = countingRead;
    bytesRead = 0;
    int32_t held = sync_get_track(d, "t")->num_keys;
    if (held == keys && bytesRead == bytes)
        return "";
    return std::to_string(held) + " keys from " + std::to_string(bytesRead) + " bytes instead of " +
           std::to_string(keys) + " from " + std::to_string(bytes);
}

// Opening a pipe would wait for a writer and a device may never end: keys come from regular files only,
// and anything else reads as a missing file does, without a byte read.
TEST_F(TrackFile, OnlyRegularFilesAreRead) {
    writeFile("regular", kOneKeyFile);
    const struct {
        const char* what;
        int (*make)(const char* path);
        int32_t keys;
        size_t bytes;
    } cases[] = {
        {"pipe", [](const char* path) { return mkfifo(path, 0666); }, 0, 0},
        {"link to /dev/zero", [](const char* path) { return symlink("/dev/zero", path); }, 0, 0},
        {"link to /dev/urandom", [](const char* path) { return symlink("/dev/urandom", path); }, 0, 0},
        {"directory", [](const char* path) { return mkdir(path, 0777); }, 0, 0},
        {"dangling link", [](const char* path) { return symlink("missing", path); }, 0, 0},
        {"link to a regular file", [](const char* path) { return symlink("regular", path); }, 1,
         kOneKeyFile.size()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("sync_t.track");
        ASSERT_EQ(c.make("sync_t.track"), 0);
        Device d = makeDevice("sync");
        EXPECT_IN_BOUNDED_CHILD(60, readProblem(d.get(), c.keys, c.bytes));
    }
}

// What is wrong with the track "t" read while its file is replaced by a pipe between a look at it and its
// open: it must read as a missing file does (the bounded child ends a load that waits on the pipe).
std::string problemWithPipeSwappedIn(sync_device* d) {
    Interposed::pipeSwappedIn = "sync_t.track";
    const int32_t keys = sync_get_track(d, "t")->num_keys;
    Interposed::pipeSwappedIn = nullptr;
    if (keys != 0)
        return std::to_string(keys) + " keys read\n";
    struct stat status;
    if (lstat("sync_t.track", &status) != 0 || !S_ISFIFO(status.st_mode))
        return "no pipe was put in place of the file\n";
    return "";
}

// With the default file operations the file that is looked at is the one that is opened: a pipe put in its
// place between a look and the open is never waited on.
TEST_F(TrackFile, LoadDoesNotWaitOnAPipeSwappedInForTheFile) {
    writeFile("sync_t.track", kOneKeyFile);
    Device d = makeDevice("sync");
    EXPECT_IN_BOUNDED_CHILD(60, problemWithPipeSwappedIn(d.get()));
}

int opens = 0;
FILE* countingOpen(const char* path, const char* mode) {
    ++opens;
    return fopen(path, mode);
}

TEST_F(TrackFile, EachNameIsReadOnceAndComparedExactly) {
    writeFile("sync_Fade.track", kOneKeyFile);
    Device d = makeDevice("sync");
    d->io_cb.open = countingOpen;
    opens = 0;
    sync_track* first = sync_get_track(d.get(), "Fade");
    EXPECT_EQ(sync_get_track(d.get(), "Fade"), first);
    EXPECT_EQ(opens, 1);

    sync_track* other = sync_get_track(d.get(), "fade");
    EXPECT_NE(other, first);
    EXPECT_EQ(other->num_keys, 0);
    EXPECT_EQ(d->num_tracks, 2u);
    EXPECT_EQ(d->tracks[0], first);
    EXPECT_EQ(d->tracks[1], other);
}

// A track file comes from outside: whatever it holds, only keys read whole are kept.
TEST_F(TrackFile, BadFilesKeepOnlyCompleteKeys) {
    const Bytes key = {0x10, 0, 0, 0, 0, 0, 0, 0x3F, 1};
    auto file = [&](Bytes count, int keys, Bytes tail = {}) {
        Bytes b = count;
        for (int i = 0; i < keys; ++i) {
            b.insert(b.end(), key.begin(), key.end());
            b[b.size() - 9] = static_cast<unsigned char>(0x10 + i);
        }
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    const struct {
        const char* what;
        bool exists;
        Bytes bytes;
        int expectedKeys;
    } cases[] = {
        {"missing file", false, {}, 0},
        {"empty file", true, {}, 0},
        {"ends inside the count", true, {2, 0}, 0},
        {"count zero", true, file({0, 0, 0, 0}, 0), 0},
        {"negative count", true, file({0xFF, 0xFF, 0xFF, 0xFF}, 2), 0},
        {"most negative count", true, file({0, 0, 0, 0x80}, 1), 0},
        {"ends inside a key", true, file({3, 0, 0, 0}, 2, {0x20, 0, 0, 0, 0}), 2},
        {"ends before a key", true, file({3, 0, 0, 0}, 1), 1},
        {"count larger than the file", true, file({0xFF, 0xFF, 0xFF, 0x7F}, 1), 1},
        {"more keys than counted", true, file({1, 0, 0, 0}, 3), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove("sync_t.track");
        if (c.exists)
            writeFile("sync_t.track", c.bytes);
        Device d = makeDevice("sync");
        sync_track* t = sync_get_track(d.get(), "t");
        ASSERT_EQ(t->num_keys, c.expectedKeys);
        if (c.expectedKeys == 0) {
            EXPECT_EQ(t->keys, nullptr);
            EXPECT_EQ(sync_get_val(t, 16.0), 0.0);
            continue;
        }
        EXPECT_LE(malloc_usable_size(t->keys), sizeof(track_key) * 16);
        for (int i = 0; i < c.expectedKeys; ++i) {
            EXPECT_EQ(t->keys[i].row, 0x10 + i);
            EXPECT_EQ(t->keys[i].value, 0.5f);
            EXPECT_EQ(t->keys[i].type, KEY_LINEAR);
        }
    }
}

} // namespace
