/*
 * Client side of a sync tracker: a device holds named tracks of keys, loaded from track files when
 * offline or fetched from a connected editor over TCP. sync_tcp_connect greets each host address
 * until one answers, then clears every track's keys and requests each track again. sync_update
 * drains pending editor commands without blocking and reports the playing row back.
 */
#include "device.h"
#include "internal.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Shared by every call of path_encode and sync_track_path. A caller that needs a result beyond the
// next call must copy it, as sync_create_device does with strdup.
constexpr size_t kBufferSize = 4096;
char encode_buffer[kBufferSize];
char path_buffer[kBufferSize];

// Appends as much of `piece` as fits below the buffer's last byte, keeping it terminated.
size_t append_cut(char* buffer, size_t used, const char* piece) {
    // Stops one byte short so the terminator always fits; a longer piece is cut without notice.
    while (*piece && used < kBufferSize - 1)
        buffer[used++] = *piece++;
    buffer[used] = '\0';
    return used;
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
    // MSG_WAITALL blocks until all size bytes have arrived, so a short count means the stream
    // ended or failed.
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
    // Only IPv4 addresses are tried; any other family or address length makes this host address
    // count as failed.
    if (family != AF_INET || length != sizeof sa.sin_addr)
        return -1;
    sa.sin_family = static_cast<sa_family_t>(family);
    sa.sin_port = htons(static_cast<uint16_t>(port));
    memcpy(&sa.sin_addr, address, sizeof sa.sin_addr);

    int sock = socket(family, SOCK_STREAM, 0);
    if (sock == -1)
        return -1;
    char reply[sizeof kEditorGreeting - 1];
    // The editor's reply must match its greeting byte for byte, and a single recv that returns
    // fewer bytes also fails this address.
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
        // A key is four fields, 13 bytes: track index, row, value bits and key type. An index
        // beyond the device's tracks ends the connection.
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
        // Without a callback the row and pause fields are still read, which keeps the stream in
        // step.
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
    // Any other byte, CMD_GET_TRACK included, is reported and ends the connection, since the
    // length of what follows is unknown.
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
        // Dots, underscores, letters and digits pass unchanged. Every other byte becomes '-' and
        // two uppercase hex digits, so ':' becomes "-3A".
        if (c == '.' || c == '_' || isalnum(c)) {
            if (used >= kBufferSize - 1)
                break;
            encode_buffer[used++] = static_cast<char>(c);
        } else {
            // An escape needs three bytes plus the terminator, so it is written only while used is
            // at most kBufferSize - 4. Input that does not fit is dropped from there on.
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
    // The base was already encoded by sync_create_device, so only the name is encoded here: base
    // "sync" and name "cam:x" give "sync_cam-3Ax.track".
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
    // Starting at -1 makes the first playing sync_update with any other row send that row to the
    // editor.
    d->row = -1;
    d->sock = -1;
    d->io_cb = {open_track_file, fread, fclose};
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
    // Names are compared exactly, one by one. A name seen before returns its existing track
    // without contacting the editor or reading a file.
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
    // Offline, the keys are read from the file that sync_track_path names for this track.
    read_track_file(d->io_cb, sync_track_path(d->base, name), t);
    return t;
}

int fetch_track_data(sync_device* d, sync_track* t) {
    unsigned char cmd = CMD_GET_TRACK;
    size_t length = strlen(t->name);
    unsigned char length_bytes[4];
    // A request is the command byte, then the name's length as four big-endian bytes, then the
    // name without its NUL.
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
        // Keys are cleared only once a host has answered, and every track is then requested again,
        // so the editor's data replaces the file's.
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
        // A read that returns no byte means the editor closed or failed, and it ends the
        // connection just like a bad command.
        if (recv(d->sock, &cmd, 1, 0) != 1 || !handle_command(d, cmd, cb, param)) {
            disconnect(d);
            return -1;
        }
    }
    // The row is sent back only while the application reports playing and the row has changed
    // since the last report. d->row is updated only after both sends succeed.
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
