#include "device.h"
#include "internal.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBufferSize = 4096;
char encode_buffer[kBufferSize];
char path_buffer[kBufferSize];

constexpr size_t kKeyBytes = 9;

// Appends as much of `piece` as fits below the buffer's last byte, keeping it terminated.
size_t append_cut(char* buffer, size_t used, const char* piece) {
    while (*piece && used < kBufferSize - 1)
        buffer[used++] = *piece++;
    buffer[used] = '\0';
    return used;
}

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

// Creates a file of its own beside `file`, named after it with a "-tmp" suffix: path_encode never
// writes a '-' before a lower-case letter, so no track file can have that name.
int create_temporary(const char* file, char* temporary, size_t size) {
    const char* slash = strrchr(file, '/');
    int directory = slash ? static_cast<int>(slash + 1 - file) : 0;
    // Cut so that the name still fits in a directory entry, suffix included.
    int kept = static_cast<int>(strnlen(file + directory, NAME_MAX - 16));
    for (int attempt = 0; attempt < 100; ++attempt) {
        snprintf(temporary, size, "%.*s%.*s-tmp%ld-%d", directory, file, kept, file + directory,
                 static_cast<long>(getpid()), attempt);
        int fd = open(temporary, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd != -1 || errno != EEXIST)
            return fd;
    }
    return -1;
}

off_t file_size(const sync_track* t) {
    return 4 + static_cast<off_t>(kKeyBytes) * t->num_keys;
}

// Writes the whole track through `fd` from its start, cuts off whatever an older and longer file held
// beyond it, and closes it; true only when every write, the cut, the flush to the disk and the close
// succeeded.
bool write_and_close(int fd, const sync_track* t) {
    FILE* f = fdopen(fd, "wb");
    if (!f) {
        close(fd);
        return false;
    }
    bool written = write_keys(f, t) && fflush(f) == 0 && ftruncate(fileno(f), file_size(t)) == 0 &&
                   fsync(fileno(f)) == 0;
    return fclose(f) == 0 && written;
}

// The only way left where no file can be made beside the old one or take its name: a folder its user may
// not write in, or a sticky one where the file is another user's. The new length is reserved before a byte
// is overwritten, so a full disk, a quota or a size limit leaves the old file whole; a crash or an I/O error
// in the middle of the writes may still leave old and new bytes mixed.
void rewrite_in_place(const char* file, const sync_track* t) {
    // Not blocking, and nothing written before the file is known to be a regular one: it may have been
    // replaced by a pipe since it was looked at.
    int fd = open(file, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd == -1)
        return;
    struct stat now;
    if (fstat(fd, &now) != 0 || !S_ISREG(now.st_mode) || posix_fallocate(fd, 0, file_size(t)) != 0) {
        close(fd);
        return;
    }
    write_and_close(fd, t);
}

void folder_of(const char* file, char* folder, size_t size) {
    const char* slash = strrchr(file, '/');
    if (!slash)
        snprintf(folder, size, ".");
    else
        snprintf(folder, size, "%.*s", slash == file ? 1 : static_cast<int>(slash - file), file);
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

// The folder's refusal, after which a rewrite in place is the only way left. After a full disk or the like
// the rewrite would fail as well, so the old file is kept as it is.
bool refused_by_folder(int error) {
    return error == EACCES || error == EPERM;
}

// Whether an open may follow `link` under the kernel's protection of sticky folders open to all
// (fs.protected_symlinks): there only a link of the follower's own or of the folder's owner, so that no
// other user can lead a save to a file of their choosing. The save follows its links itself, past that
// protection, so it applies the rule itself, whether the protection is on or not.
bool may_follow(const char* link) {
    struct stat link_status;
    if (lstat(link, &link_status) != 0 || !S_ISLNK(link_status.st_mode))
        return false;
    if (link_status.st_uid == geteuid())
        return true;
    char folder[PATH_MAX];
    folder_of(link, folder, sizeof folder);
    struct stat folder_status;
    if (stat(folder, &folder_status) != 0)
        return false;
    const mode_t sticky_and_open = S_ISVTX | S_IWOTH;
    return (folder_status.st_mode & sticky_and_open) != sticky_and_open ||
           link_status.st_uid == folder_status.st_uid;
}

// The file that opening `path` for writing would write: its links followed, also to a file that does not
// exist yet. False where the links go round or nest too deep, or where one of them may not be followed, as
// that open would fail.
bool follow_links(const char* path, char* file, size_t size) {
    if (snprintf(file, size, "%s", path) >= static_cast<int>(size))
        return false;
    for (int links = 0; links < 40; ++links) {
        char link_text[PATH_MAX];
        ssize_t length = readlink(file, link_text, sizeof link_text - 1);
        if (length == -1)
            return true; // no link, or nothing at all there
        // Looked at once read, so that a link put in its place meanwhile is judged, not the one it replaced.
        if (!may_follow(file))
            return false;
        link_text[length] = '\0';
        // A relative link text is taken from the link's own folder.
        const char* slash = strrchr(file, '/');
        int folder = link_text[0] == '/' || !slash ? 0 : static_cast<int>(slash + 1 - file);
        char next[PATH_MAX];
        if (snprintf(next, sizeof next, "%.*s%s", folder, file, link_text) >= static_cast<int>(sizeof next) ||
            snprintf(file, size, "%s", next) >= static_cast<int>(size))
            return false;
    }
    return false;
}

// Writes the track to a new file and moves that over the old one only once all of it is on disk, so a
// failed save (a full disk, a size limit) leaves the old file as it was.
void save_track(const char* path, const sync_track* t) {
    // A link is followed where writing through it would follow it: the link stays and the file it names is
    // replaced, or made when there is none yet.
    char file[PATH_MAX];
    if (!follow_links(path, file, sizeof file))
        return;
    // What could not be opened for writing is skipped, and a pipe or a device is never replaced.
    struct stat old;
    bool exists = stat(file, &old) == 0;
    if (exists && (!S_ISREG(old.st_mode) || faccessat(AT_FDCWD, file, W_OK, AT_EACCESS) != 0))
        return;

    char temporary[PATH_MAX + NAME_MAX + 1];
    int fd = create_temporary(file, temporary, sizeof temporary);
    if (fd == -1) {
        if (exists && refused_by_folder(errno))
            rewrite_in_place(file, t);
        return;
    }
    if (exists)
        fchmod(fd, old.st_mode & 07777);
    if (!write_and_close(fd, t)) {
        unlink(temporary);
        return;
    }
    if (rename(temporary, file) != 0) {
        int error = errno;
        unlink(temporary);
        if (exists && refused_by_folder(error))
            rewrite_in_place(file, t);
        return;
    }
    sync_folder(file);
}

const char kClientGreeting[] = "hello, synctracker!";
const char kEditorGreeting[] = "hello, demo!";

enum : unsigned char {
    CMD_SET_KEY = 0,
    CMD_DELETE_KEY = 1,
    CMD_GET_TRACK = 2,
    CMD_SET_ROW = 3,
    CMD_PAUSE = 4,
    CMD_SAVE_TRACKS = 5,
};

void disconnect(sync_device* d) {
    close(d->sock);
    d->sock = -1;
}

// MSG_NOSIGNAL: an editor that has gone away must end the connection, not the process.
bool send_exact(int sock, const void* bytes, size_t size) {
    return send(sock, bytes, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// A field may arrive split over several segments; only an end of stream or an error is a failure.
bool recv_field(int sock, void* bytes, size_t size) {
    return recv(sock, bytes, size, MSG_WAITALL) == static_cast<ssize_t>(size);
}

bool recv_be32(int sock, uint32_t* value) {
    unsigned char bytes[4];
    if (!recv_field(sock, bytes, sizeof bytes))
        return false;
    *value = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
             static_cast<uint32_t>(bytes[2]) << 8 | static_cast<uint32_t>(bytes[3]);
    return true;
}

void put_be32(unsigned char* bytes, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// One address of the host: a connected socket once both greetings have passed, else -1.
int greet(int family, const char* address, int length, int port) {
    sockaddr_in sa;
    memset(&sa, 0, sizeof sa);
    if (family != AF_INET || length != sizeof sa.sin_addr)
        return -1;
    sa.sin_family = static_cast<sa_family_t>(family);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    memcpy(&sa.sin_addr, address, sizeof sa.sin_addr);

    int sock = socket(family, SOCK_STREAM, 0);
    if (sock == -1)
        return -1;
    char reply[sizeof kEditorGreeting - 1];
    if (connect(sock, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) != 0 ||
        !send_exact(sock, kClientGreeting, sizeof kClientGreeting - 1) ||
        recv(sock, reply, sizeof reply, 0) != static_cast<ssize_t>(sizeof reply) ||
        memcmp(reply, kEditorGreeting, sizeof reply) != 0) {
        close(sock);
        return -1;
    }
    return sock;
}

// Applies one editor command whose byte has been read; false when the connection must end.
bool handle_command(sync_device* d, unsigned char cmd, const sync_editor_callbacks* cb, void* param) {
    uint32_t index, row, bits;
    unsigned char byte;
    switch (cmd) {
    case CMD_SET_KEY: {
        if (!recv_be32(d->sock, &index) || !recv_be32(d->sock, &row) || !recv_be32(d->sock, &bits) ||
            !recv_field(d->sock, &byte, 1) || index >= d->num_tracks)
            return false;
        track_key k;
        k.row = static_cast<int32_t>(row);
        memcpy(&k.value, &bits, sizeof k.value);
        k.type = static_cast<key_type>(byte);
        return sync_set_key(d->tracks[index], &k) == 0;
    }
    case CMD_DELETE_KEY:
        if (!recv_be32(d->sock, &index) || !recv_be32(d->sock, &row) || index >= d->num_tracks)
            return false;
        return sync_del_key(d->tracks[index], static_cast<int32_t>(row)) == 0;
    case CMD_SET_ROW:
        if (!recv_be32(d->sock, &row))
            return false;
        if (cb && cb->set_row)
            cb->set_row(param, static_cast<int32_t>(row));
        return true;
    case CMD_PAUSE:
        if (!recv_field(d->sock, &byte, 1))
            return false;
        if (cb && cb->pause)
            cb->pause(param, byte);
        return true;
    case CMD_SAVE_TRACKS:
        sync_save_tracks(d);
        return true;
    default:
        fprintf(stderr, "unknown cmd: %02x\n", cmd);
        return false;
    }
}

void free_track(sync_track* t) {
    free(t->name);
    free(t->keys);
    free(t);
}

} // namespace

const char* path_encode(const char* text) {
    size_t used = 0;
    for (const char* p = text; *p; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        if (c == '.' || c == '_' || isalnum(c)) {
            if (used >= kBufferSize - 1)
                break;
            encode_buffer[used++] = static_cast<char>(c);
        } else {
            if (used > kBufferSize - 4)
                break;
            static const char hex[] = "0123456789ABCDEF";
            encode_buffer[used++] = '-';
            encode_buffer[used++] = hex[c >> 4];
            encode_buffer[used++] = hex[c & 0xF];
        }
    }
    encode_buffer[used] = '\0';
    return encode_buffer;
}

const char* sync_track_path(const char* base, const char* name) {
    size_t used = append_cut(path_buffer, 0, base);
    used = append_cut(path_buffer, used, "_");
    used = append_cut(path_buffer, used, path_encode(name));
    append_cut(path_buffer, used, ".track");
    return path_buffer;
}

sync_device* sync_create_device(const char* base) {
    sync_device* d = static_cast<sync_device*>(malloc(sizeof(sync_device)));
    if (!d)
        return nullptr;
    d->base = strdup(path_encode(base));
    if (!d->base) {
        free(d);
        return nullptr;
    }
    d->tracks = nullptr;
    d->num_tracks = 0;
    d->row = -1;
    d->sock = -1;
    d->io_cb = {fopen, fread, fclose};
    return d;
}

void sync_destroy_device(sync_device* d) {
    if (d->sock != -1)
        close(d->sock);
    for (size_t i = 0; i < d->num_tracks; ++i)
        free_track(d->tracks[i]);
    free(d->tracks);
    free(d->base);
    free(d);
}

sync_track* sync_get_track(sync_device* d, const char* name) {
    for (size_t i = 0; i < d->num_tracks; ++i) {
        if (strcmp(d->tracks[i]->name, name) == 0)
            return d->tracks[i];
    }

    sync_track* t = static_cast<sync_track*>(malloc(sizeof(sync_track)));
    if (!t)
        return nullptr;
    t->name = strdup(name);
    t->keys = nullptr;
    t->num_keys = 0;
    void* grown = realloc(d->tracks, sizeof(sync_track*) * (d->num_tracks + 1));
    if (!t->name || !grown) {
        // The device stays as it was; the old track array is still valid when growing it failed.
        if (grown)
            d->tracks = static_cast<sync_track**>(grown);
        free_track(t);
        return nullptr;
    }
    d->tracks = static_cast<sync_track**>(grown);
    d->tracks[d->num_tracks++] = t;

    if (d->sock != -1) {
        // The keys come later as editor commands; a failed request has already disconnected.
        fetch_track_data(d, t);
        return t;
    }
    const char* path = sync_track_path(d->base, name);
    // Keys come from regular files only: opening a pipe waits for a writer, and a device may never end.
    // A path that names nothing is still left to io_cb.open, which need not read the file system.
    struct stat status;
    if (stat(path, &status) == 0 && !S_ISREG(status.st_mode))
        return t;
    FILE* f = d->io_cb.open(path, "rb");
    if (!f)
        return t;
    read_keys(d->io_cb, f, t);
    d->io_cb.close(f);
    return t;
}

void sync_save_tracks(const sync_device* d) {
    for (size_t i = 0; i < d->num_tracks; ++i)
        save_track(sync_track_path(d->base, d->tracks[i]->name), d->tracks[i]);
}

int fetch_track_data(sync_device* d, sync_track* t) {
    unsigned char cmd = CMD_GET_TRACK;
    size_t length = strlen(t->name);
    unsigned char length_bytes[4];
    put_be32(length_bytes, static_cast<uint32_t>(length));
    if (!send_exact(d->sock, &cmd, 1) || !send_exact(d->sock, length_bytes, sizeof length_bytes) ||
        !send_exact(d->sock, t->name, length)) {
        disconnect(d);
        return -1;
    }
    return 0;
}

int sync_tcp_connect(sync_device* d, const char* host, int port) {
    if (d->sock != -1)
        disconnect(d);
    const hostent* he = gethostbyname(host);
    if (!he)
        return -1;
    for (char** address = he->h_addr_list; *address; ++address) {
        int sock = greet(he->h_addrtype, *address, he->h_length, port);
        if (sock == -1)
            continue;
        d->sock = sock;
        for (size_t i = 0; i < d->num_tracks; ++i) {
            free(d->tracks[i]->keys);
            d->tracks[i]->keys = nullptr;
            d->tracks[i]->num_keys = 0;
        }
        for (size_t i = 0; i < d->num_tracks; ++i) {
            if (fetch_track_data(d, d->tracks[i]) != 0)
                return -1;
        }
        return 0;
    }
    return -1;
}

int sync_connect(sync_device* d, const char* host, unsigned short port) {
    return sync_tcp_connect(d, host, port);
}

int sync_update(sync_device* d, int row, const sync_editor_callbacks* cb, void* param) {
    if (d->sock == -1)
        return -1;
    for (;;) {
        // poll, unlike select, has no limit on the descriptor's number.
        pollfd pfd = {d->sock, POLLIN, 0};
        if (poll(&pfd, 1, 0) <= 0)
            break;
        unsigned char cmd;
        if (recv(d->sock, &cmd, 1, 0) != 1 || !handle_command(d, cmd, cb, param)) {
            disconnect(d);
            return -1;
        }
    }
    if (cb && cb->is_playing && cb->is_playing(param) && row != d->row) {
        unsigned char message[5] = {CMD_SET_ROW};
        put_be32(message + 1, static_cast<uint32_t>(row));
        if (!send_exact(d->sock, message, 1) || !send_exact(d->sock, message + 1, 4)) {
            disconnect(d);
            return -1;
        }
        d->row = row;
    }
    return 0;
}
