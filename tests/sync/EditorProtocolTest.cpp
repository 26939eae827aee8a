/*
 * Tests the client side of the sync editor connection by playing the editor over loopback. Editor
 * listens, runs sync_connect on a thread of its own, and reads and writes raw bytes with bounded
 * waits. The EditorProtocol fixture makes a device with three tracks, connects it and consumes the
 * three track requests that connecting sends. Each test then sends command bytes and calls
 * sync_update, checking the tracks, the callbacks, the bytes sent back, the files written and
 * whether the socket was dropped. Track indices, rows and values travel as 32-bit big-endian
 * numbers, as kSetKey's bytes show.
 */
#include "TempWorkDir.h"
#include "sync/device.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytesOf(const std::string& s) {
    return {s.begin(), s.end()};
}

Bytes concat(const std::vector<Bytes>& parts) {
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Command byte 2, then the name's length as a 32-bit big-endian number built from a single byte
// (so names must stay under 256 characters), then the name; for "a" that is 6 bytes, so three
// one-letter tracks make the 18 bytes SetUp reads.
Bytes getTrack(const std::string& name) {
    return concat({{2, 0, 0, 0, static_cast<unsigned char>(name.size())}, bytesOf(name)});
}

// True only if data or end of stream arrives within the timeout; a timeout or a poll error gives
// false.
bool readable(int fd, int timeoutMs) {
    pollfd pfd = {fd, POLLIN, 0};
    return poll(&pfd, 1, timeoutMs) > 0;
}

// Bound on every wait for the other side, in milliseconds.
const int kWaitMs = 3000;

// The editor end of the connection, played on loopback. Every wait is bounded, and closing the sockets
// releases a client that still waits for its greeting, so no test can hang.
class Editor {
public:
    // The zeroed address has port 0, so the kernel picks a free port, which getsockname reads
    // back; a failure only records a test failure and the constructor carries on.
    Editor() {
        listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof sa;
        if (bind(listener, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 || listen(listener, 4) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&sa), &length) != 0)
            ADD_FAILURE() << "no listening socket on loopback";
        port = ntohs(sa.sin_port);
    }
    ~Editor() {
        closeConnection();
        close(listener);
        if (client.joinable())
            client.join();
    }

    // Starts sync_connect on a thread of its own, since it blocks until the greeting is answered.
    bool accept(sync_device* d) {
        // If no connection arrives within kWaitMs, conn stays -1 and false is returned while the
        // thread still runs; result is read only after the thread is joined.
        client = std::thread([this, d] { result = sync_connect(d, "127.0.0.1", port); });
        if (readable(listener, kWaitMs))
            conn = ::accept(listener, nullptr, nullptr);
        return conn != -1;
    }
    // Blocks until sync_connect returns; call it at most once per accept, since joining a thread
    // that is not joinable throws.
    int connectResult() {
        client.join();
        return result;
    }

    // Connects with the proper greetings and returns sync_connect's result.
    int connect(sync_device* d) {
        // -2 differs from the 0 and -1 the tests expect of sync_connect, so it marks that no
        // connection reached the listener.
        if (!accept(d))
            return -2;
        // The client's greeting is 19 bytes, and the answer goes in a single send, since the
        // greeting tests show that a split answer is rejected.
        EXPECT_EQ(read(19), bytesOf("hello, synctracker!"));
        send(bytesOf("hello, demo!"));
        return connectResult();
    }

    void send(const Bytes& bytes) {
        // An ASSERT in a void helper only returns from the helper; the calling test carries on.
        ASSERT_EQ(::send(conn, bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
    }

    // Up to `n` bytes, less when the time runs out or the client closes.
    Bytes read(size_t n, int timeoutMs = kWaitMs) {
        Bytes got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        // Loops because recv may return fewer bytes than asked. Each wait uses only the time left,
        // so the whole call stays within timeoutMs, and asking for at most n minus what is already
        // held never reads past n.
        while (got.size() < n) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !readable(conn, static_cast<int>(left.count())))
                break;
            unsigned char buffer[512];
            ssize_t r = recv(conn, buffer, std::min(sizeof buffer, n - got.size()), 0);
            if (r <= 0)
                break;
            got.insert(got.end(), buffer, buffer + r);
        }
        return got;
    }
    // True when not one byte arrives within 100 ms.
    bool silent() { return read(1, 100).empty(); }
    bool clientClosed() {
        unsigned char byte;
        // A readable socket whose recv returns 0 is the client's orderly close; pending data
        // instead returns 1 and counts as not closed.
        return readable(conn, kWaitMs) && recv(conn, &byte, 1, 0) == 0;
    }

    // Reads what the client has sent first, so that closing ends the stream cleanly instead of resetting it.
    void closeConnection() {
        if (conn == -1)
            return;
        // The write side is shut first, so the client sees end of stream; its bytes are then
        // drained until 50 ms pass with none or it closes too.
        shutdown(conn, SHUT_WR);
        while (!read(4096, 50).empty()) {
        }
        close(conn);
        conn = -1;
    }

    // Public so a test can close conn behind the Editor's back, setting it to -1 afterwards so
    // closeConnection skips it.
    int listener = -1;
    int conn = -1;
    uint16_t port = 0;

private:
    std::thread client;
    // Stays -2 until sync_connect has returned.
    int result = -2;
};

struct DeviceDeleter {
    void operator()(sync_device* d) const { sync_destroy_device(d); }
};

// A device with the tracks "a", "b" and "c", connected to the test's editor.
class EditorProtocol : public TempWorkDir {
protected:
    void SetUp() override {
        TempWorkDir::SetUp();
        device.reset(sync_create_device("sync"));
        // Tracks are fetched before connecting, so connecting asks for all three in order, which
        // are the 18 bytes read next.
        for (const char* name : {"a", "b", "c"})
            tracks.push_back(sync_get_track(device.get(), name));
        ASSERT_EQ(editor.connect(device.get()), 0);
        ASSERT_EQ(editor.read(18), concat({getTrack("a"), getTrack("b"), getTrack("c")}));
    }

    // Sends commands and lets the client take them.
    int deliver(const Bytes& bytes, const sync_editor_callbacks* cb = nullptr, void* param = nullptr) {
        // Waits up to kWaitMs for the bytes to reach the device's socket, then updates at row 0;
        // if the wait times out, the failure is recorded and sync_update still runs.
        editor.send(bytes);
        EXPECT_TRUE(readable(device->sock, kWaitMs));
        return sync_update(device.get(), 0, cb, param);
    }

    Editor editor;
    std::unique_ptr<sync_device, DeviceDeleter> device;
    std::vector<sync_track*> tracks;
};

class EditorConnect : public TempWorkDir {};

// Track 1, row 16, value 0.5, linear.
const Bytes kSetKey = {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x10, 0x3F, 0x00, 0x00, 0x00, 0x01};

TEST_F(EditorConnect, ConnectingEmptiesTheTracksAndAsksForThemInOrder) {
    const Bytes fileWithKey = {1, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0x80, 0x3F, 1};
    // Each file gives its track one key, as the checks before connecting show; sync_later.track is
    // written too, so that the later check shows a track made while connected ignores its file.
    for (const char* file : {"sync_first.track", "sync_second.track", "sync_third.track", "sync_later.track"})
        writeFile(file, fileWithKey);
    std::unique_ptr<sync_device, DeviceDeleter> d(sync_create_device("sync"));
    for (const char* name : {"first", "second", "third"})
        ASSERT_EQ(sync_get_track(d.get(), name)->num_keys, 1);

    Editor editor;
    ASSERT_EQ(editor.connect(d.get()), 0);
    // Asking for 100 bytes with a 300 ms wait also shows that nothing beyond the three requests
    // was sent.
    EXPECT_EQ(editor.read(100, 300), concat({getTrack("first"), getTrack("second"), getTrack("third")}));
    // Connecting drops the keys loaded from files, leaving each track empty with no key array.
    for (size_t i = 0; i < d->num_tracks; ++i) {
        EXPECT_EQ(d->tracks[i]->num_keys, 0);
        EXPECT_EQ(d->tracks[i]->keys, nullptr);
    }

    // While connected a new track comes from the editor, not from its file.
    sync_track* later = sync_get_track(d.get(), "later");
    EXPECT_EQ(later->num_keys, 0);
    EXPECT_EQ(editor.read(100, 300), getTrack("later"));
}

TEST_F(EditorConnect, ConnectingFailsWithoutAProperGreeting) {
    const struct {
        const char* what;
        std::vector<std::string> pieces;
    } cases[] = {
        {"in two pieces", {"hello", ", demo!"}},
        {"wrong text", {"hello, demo?"}},
        {"too short", {"hello, demo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::unique_ptr<sync_device, DeviceDeleter> d(sync_create_device("sync"));
        Editor editor;
        // The client's greeting is read by hand, so each case controls exactly what the editor
        // answers.
        ASSERT_TRUE(editor.accept(d.get()));
        ASSERT_EQ(editor.read(19).size(), 19u);
        // The client receives once: a second piece is sent only if it is still waiting.
        bool closed = false;
        for (const std::string& piece : c.pieces) {
            editor.send(bytesOf(piece));
            if ((closed = editor.clientClosed()))
                break;
        }
        // Each case must end with the client closed, sync_connect returning -1 and the device left
        // without a socket.
        EXPECT_TRUE(closed);
        EXPECT_EQ(editor.connectResult(), -1);
        EXPECT_EQ(d->sock, -1);
    }
}

TEST_F(EditorConnect, ConnectingFailsWithoutAnEditor) {
    std::unique_ptr<sync_device, DeviceDeleter> d(sync_create_device("sync"));
    // A host name that cannot resolve fails and leaves the device without a socket.
    EXPECT_EQ(sync_connect(d.get(), "no-such-host..invalid", 1338), -1);
    EXPECT_EQ(d->sock, -1);

    uint16_t unused;
    {
        // An Editor destroyed at once leaves a port whose listener is closed, so a connection
        // there is expected to be refused.
        Editor gone;
        unused = gone.port;
    }
    EXPECT_EQ(sync_tcp_connect(d.get(), "127.0.0.1", unused), -1);
    EXPECT_EQ(d->sock, -1);
    // A device that never connected gets -1 from sync_update.
    EXPECT_EQ(sync_update(d.get(), 0, nullptr, nullptr), -1);
}

TEST_F(EditorProtocol, SetKeyAndDeleteKeyEditTheAddressedTrack) {
    ASSERT_EQ(deliver(kSetKey), 0);
    ASSERT_EQ(tracks[1]->num_keys, 1);
    EXPECT_EQ(tracks[1]->keys[0].row, 16);
    EXPECT_EQ(tracks[1]->keys[0].value, 0.5f);
    EXPECT_EQ(tracks[1]->keys[0].type, KEY_LINEAR);
    EXPECT_EQ(tracks[0]->num_keys, 0);
    EXPECT_EQ(tracks[2]->num_keys, 0);

    // Several commands in one call; a type byte above 127 stays positive.
    ASSERT_EQ(deliver({0, 0, 0, 0, 2, 0xFF, 0xFF, 0xFF, 0xFE, 0xC0, 0, 0, 0, 0xC8, //
                       1, 0, 0, 0, 1, 0,    0,    0,    0x10}),
              0);
    EXPECT_EQ(tracks[1]->num_keys, 0);
    ASSERT_EQ(tracks[2]->num_keys, 1);
    // The row bytes FF FF FF FE read as a signed big-endian number give -2, and 0xC0000000 as a
    // float gives -2.0; the second command removed track 1's key at row 0x10, which is 16.
    EXPECT_EQ(tracks[2]->keys[0].row, -2);
    EXPECT_EQ(tracks[2]->keys[0].value, -2.0f);
    EXPECT_EQ(tracks[2]->keys[0].type, 200);
    // Valid commands leave the connection open.
    EXPECT_NE(device->sock, -1);
}

// The stream may cut a command anywhere; the client waits for the rest of a field instead of giving up.
TEST_F(EditorProtocol, CommandSplitInsideAFieldIsJoined) {
    // One command byte, four track bytes and one of the four row bytes, so the cut falls inside
    // the row.
    const size_t cut = 6; // inside the row
    editor.send({kSetKey.begin(), kSetKey.begin() + cut});
    ASSERT_TRUE(readable(device->sock, kWaitMs));
    // The rest arrives 100 ms later from another thread while sync_update runs, so the checks
    // below hold only if the update waits for it.
    std::thread rest([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        editor.send({kSetKey.begin() + cut, kSetKey.end()});
    });
    int result = sync_update(device.get(), 0, nullptr, nullptr);
    rest.join();
    EXPECT_EQ(result, 0);
    ASSERT_EQ(tracks[1]->num_keys, 1);
    EXPECT_EQ(tracks[1]->keys[0].row, 16);
}

// Records each callback's arguments in the order they come; playing is what onIsPlaying reports.
struct Calls {
    std::vector<int> rows;
    std::vector<int> pauses;
    int playing = 0;
};
void onSetRow(void* p, int row) {
    static_cast<Calls*>(p)->rows.push_back(row);
}
void onPause(void* p, int flag) {
    static_cast<Calls*>(p)->pauses.push_back(flag);
}
int onIsPlaying(void* p) {
    return static_cast<Calls*>(p)->playing;
}

TEST_F(EditorProtocol, SetRowAndPauseReachTheirCallbacks) {
    Calls calls;
    sync_editor_callbacks cb = {onPause, onSetRow, nullptr};
    // Rows 00 00 01 00 and FF FF FF FF read as 256 and -1; pause bytes 1 and 0xFF arrive as 1 and
    // 255, so the pause flag is not sign-extended.
    ASSERT_EQ(deliver({3, 0, 0, 1, 0, 4, 1, 3, 0xFF, 0xFF, 0xFF, 0xFF, 4, 0xFF}, &cb, &calls), 0);
    EXPECT_EQ(calls.rows, (std::vector<int>{256, -1}));
    EXPECT_EQ(calls.pauses, (std::vector<int>{1, 255}));
}

TEST_F(EditorProtocol, CommandsWithoutCallbacksStillConsumeTheirBytes) {
    sync_editor_callbacks none = {nullptr, nullptr, nullptr};
    // A set row to 5, then a pause with flag 0: seven bytes that touch no key.
    const Bytes rowAndPause = {3, 0, 0, 0, 5, 4, 0};
    ASSERT_EQ(deliver(concat({rowAndPause, kSetKey})), 0);
    // First with no callback struct, then with every callback null, the row and pause bytes must
    // still be consumed; otherwise the delete that follows would be parsed from the wrong bytes
    // and kSetKey's key would remain.
    ASSERT_EQ(deliver(concat({rowAndPause, {1, 0, 0, 0, 1, 0, 0, 0, 0x10}}), &none), 0);
    EXPECT_EQ(tracks[1]->num_keys, 0);
    EXPECT_NE(device->sock, -1);
}

TEST_F(EditorProtocol, RowIsReportedOnceWhilePlaying) {
    Calls calls;
    calls.playing = 1;
    sync_editor_callbacks cb = {nullptr, nullptr, onIsPlaying};
    // Playing at row 100, the first call reports the row (command 3, then 00 00 00 64) and the
    // second, at the same row, sends nothing.
    ASSERT_EQ(sync_update(device.get(), 100, &cb, &calls), 0);
    ASSERT_EQ(sync_update(device.get(), 100, &cb, &calls), 0);
    EXPECT_EQ(editor.read(5), (Bytes{3, 0, 0, 0, 0x64}));
    EXPECT_TRUE(editor.silent());

    // A new row while playing is reported again.
    ASSERT_EQ(sync_update(device.get(), 101, &cb, &calls), 0);
    EXPECT_EQ(editor.read(5), (Bytes{3, 0, 0, 0, 0x65}));

    // When not playing, or with no callbacks, no row is sent.
    calls.playing = 0;
    ASSERT_EQ(sync_update(device.get(), 102, &cb, &calls), 0);
    ASSERT_EQ(sync_update(device.get(), 102, nullptr, nullptr), 0);
    EXPECT_TRUE(editor.silent());
}

TEST_F(EditorProtocol, SaveTracksWritesEveryTrack) {
    // Command 5 after kSetKey saves every track to sync_<name>.track: b's file holds its one key,
    // and a's file, with no keys, is four zero bytes.
    ASSERT_EQ(deliver(concat({kSetKey, {5}})), 0);
    EXPECT_EQ(filesHere(), (std::set<std::string>{"sync_a.track", "sync_b.track", "sync_c.track"}));
    EXPECT_EQ(readFile("sync_b.track"), (Bytes{1, 0, 0, 0, 0x10, 0, 0, 0, 0, 0, 0, 0x3F, 1}));
    EXPECT_EQ(readFile("sync_a.track"), (Bytes{0, 0, 0, 0}));
}

TEST_F(EditorProtocol, ProtocolErrorsDisconnect) {
    const struct {
        const char* what;
        Bytes bytes;
        const char* message;
    } cases[] = {
        {"command 2", {2}, "unknown cmd: 02\n"},
        {"command 6", {6}, "unknown cmd: 06\n"},
        {"command 0xAB", {0xAB}, "unknown cmd: ab\n"},
        {"set key on track 3", {0, 0, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0, 0, 0}, ""},
        {"delete key on the last index", {1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}, ""},
        {"delete key at a row without key", {1, 0, 0, 0, 1, 0, 0, 0, 0x11}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case reconnects through a fresh Editor, which empties the tracks and asks for them
        // again, so the key count checked below comes from this case's kSetKey.
        Editor fresh;
        ASSERT_EQ(fresh.connect(device.get()), 0);
        ASSERT_EQ(fresh.read(18).size(), 18u);
        // One send: the sender's coalescing could hold back a second small one.
        fresh.send(concat({kSetKey, c.bytes}));
        ASSERT_TRUE(readable(device->sock, kWaitMs));
        ::testing::internal::CaptureStderr();
        // An unknown command byte prints its value as two lowercase hex digits; an out-of-range
        // track, a bad index and a delete where no key sits disconnect without a message.
        int result = sync_update(device.get(), 0, nullptr, nullptr);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(device->sock, -1);
        // The client closes its socket, which the editor sees as end of stream.
        EXPECT_TRUE(fresh.clientClosed());
        // What came before the bad command was applied and is kept.
        EXPECT_EQ(tracks[1]->num_keys, 1);
    }
}

TEST_F(EditorProtocol, EditorClosingEndsTheConnection) {
    ASSERT_EQ(deliver(kSetKey), 0);
    // The editor shuts its side and drains, so the device sees an orderly end of stream.
    editor.closeConnection();
    ASSERT_TRUE(readable(device->sock, kWaitMs));
    // The first update after the close returns -1 and drops the socket; later ones keep returning
    // -1, and keys already applied stay.
    EXPECT_EQ(sync_update(device.get(), 0, nullptr, nullptr), -1);
    EXPECT_EQ(device->sock, -1);
    EXPECT_EQ(sync_update(device.get(), 0, nullptr, nullptr), -1);
    EXPECT_EQ(tracks[1]->num_keys, 1);
}

// Without care, writing to a connection whose peer has gone raises SIGPIPE and ends the whole test run.
TEST_F(EditorProtocol, EditorGoneDoesNotKillTheProcess) {
    // Closed without shutdown or draining, and conn cleared so the fixture's teardown does not
    // close it again.
    close(editor.conn);
    editor.conn = -1;
    // Each track made while connected sends a request, and a write soon after the close may still
    // succeed, so up to 50 tries 10 ms apart give the device time to notice and drop its socket.
    for (int i = 0; i < 50 && device->sock != -1; ++i) {
        sync_get_track(device.get(), ("new" + std::to_string(i)).c_str());
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(device->sock, -1);
}

// Random commands, mostly well formed so that they reach the key editing, then the editor hangs up.
TEST_F(EditorProtocol, RandomStreamsNeverCrash) {
    // A fixed seed, so every run sends the same streams.
    std::mt19937 random(20251216);
    Calls calls;
    // One Calls for all streams; playing is drawn before each update, so the client may also write
    // rows back to an editor that has closed.
    sync_editor_callbacks cb = {onPause, onSetRow, onIsPlaying};
    for (int stream = 0; stream < 40; ++stream) {
        Editor fresh;
        // Each stream runs on a fresh connection of the same device, and connecting drops the keys
        // of earlier streams.
        ASSERT_EQ(fresh.connect(device.get()), 0);
        Bytes bytes;
        // Appends a 32-bit value, most significant byte first.
        auto put32 = [&](uint32_t v) {
            for (int i = 3; i >= 0; --i)
                bytes.push_back(static_cast<unsigned char>(v >> (8 * i)));
        };
        for (int command = 0; command < 200; ++command) {
            // Draws 0 set key, 1 delete key, 3 set row, 4 pause, 5 save, 6 an unknown command
            // followed by up to 15 zero bytes, and 7 one random byte; 2 is sent as 5, because 2
            // from the editor is an unknown command.
            unsigned cmd = random() % 8;
            bytes.push_back(static_cast<unsigned char>(cmd == 7 ? random() : cmd == 2 ? 5 : cmd));
            if (cmd == 0 || cmd == 1) {
                // Track 0 to 3, so 3 is out of range; row -4 to 11, the unsigned subtraction
                // wrapping and put32 keeping the low 32 bits, which read back as the signed value.
                put32(random() % 4);
                put32(random() % 16 - 4);
            }
            if (cmd == 0) {
                put32(random());
                bytes.push_back(static_cast<unsigned char>(random()));
            }
            if (cmd == 3)
                put32(random());
            if (cmd == 4)
                bytes.push_back(static_cast<unsigned char>(random()));
            if (cmd == 6)
                bytes.resize(bytes.size() + random() % 16);
        }
        // Cut the stream anywhere, even inside a command.
        bytes.resize(random() % bytes.size());
        // 200 commands never leave bytes empty before the cut, but the cut itself can leave
        // nothing, and then nothing is sent.
        if (!bytes.empty())
            fresh.send(bytes);
        fresh.closeConnection();
        ::testing::internal::CaptureStderr();
        // Updates until the client notices the closed stream, waiting for readability before each
        // call; 1000 calls bound the loop, and the ASSERT after it catches a client that never
        // disconnects. Stderr is captured to keep unknown-command messages out of the log.
        for (int call = 0; call < 1000 && device->sock != -1; ++call) {
            calls.playing = static_cast<int>(random() % 2);
            if (readable(device->sock, kWaitMs))
                sync_update(device.get(), static_cast<int>(random() % 50), &cb, &calls);
        }
        ::testing::internal::GetCapturedStderr();
        ASSERT_EQ(device->sock, -1);
        // Whatever the stream did, each track's keys must stay in strictly increasing row order,
        // with no two keys at one row.
        for (const sync_track* t : tracks)
            for (int k = 1; k < t->num_keys; ++k)
                ASSERT_LT(t->keys[k - 1].row, t->keys[k].row);
    }
}

} // namespace
