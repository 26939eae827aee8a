#include "XWindows.h"
#include "OwnXServer.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

// A client on the test's own server, making windows as a program does.
class Client {
public:
    explicit Client(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
    ~Client() { xcb_disconnect(c); }

    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

    // A window of `parent`, with a _NET_WM_PID as GLFW gives it where `pid` is given, that takes key events.
    xcb_window_t window(xcb_window_t parent, std::optional<uint32_t> pid, bool mapped) {
        const xcb_window_t id = xcb_generate_id(c);
        const uint32_t events = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, id, parent, 0, 0, 20, 20, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        if (pid) {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1,
                                &*pid);
        }
        if (mapped) {
            xcb_map_window(c, id);
        }
        return id;
    }

    void destroy(xcb_window_t window) { xcb_destroy_window(c, window); }

    // Holds the pointer inside the window, as a program does that takes it for itself.
    void grabPointer(xcb_window_t window) {
        std::free(
            xcb_grab_pointer_reply(c,
                                   xcb_grab_pointer(c, 1, window, 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                                    window, XCB_NONE, XCB_CURRENT_TIME),
                                   nullptr));
    }

    // Gives the window a cursor of which no pixel shows: its mask is all zero.
    void hideCursorIn(xcb_window_t window) {
        const xcb_pixmap_t empty = xcb_generate_id(c);
        xcb_create_pixmap(c, 1, empty, window, 1, 1);
        const xcb_gcontext_t clear = xcb_generate_id(c);
        const uint32_t black = 0;
        xcb_create_gc(c, clear, empty, XCB_GC_FOREGROUND, &black);
        const xcb_rectangle_t all{0, 0, 1, 1};
        xcb_poly_fill_rectangle(c, empty, clear, 1, &all);
        const xcb_cursor_t cursor = xcb_generate_id(c);
        xcb_create_cursor(c, cursor, empty, empty, 0, 0, 0, 0, 0, 0, 0, 0);
        xcb_change_window_attributes(c, window, XCB_CW_CURSOR, &cursor);
        sync();
    }

    // Returns once the server has done every request before it.
    void sync() { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    // The key presses that reached this client's windows so far, as "<window> <keycode>".
    std::vector<std::string> keyPresses() {
        sync();
        std::vector<std::string> presses;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
                const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
                presses.push_back(std::to_string(key->event) + " " + std::to_string(key->detail));
            }
            std::free(event);
        }
        return presses;
    }

private:
    xcb_atom_t atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    xcb_connection_t* c;
};

// Only a window that shows counts, of the process asked about, wherever it is in the tree.
TEST(XWindows, LookupFindsTheViewableWindowOfTheProcess) {
    const TestSupport::OwnXServer x("640x480x24", {});
    ASSERT_NE(x.display(), nullptr);
    Client client(x.name);
    const struct {
        const char* what;
        bool framed; // inside a frame of its own, as a window manager puts it
        bool frameMapped;
        bool ofThatPid;
        bool mapped;
        bool found;
    } cases[] = {
        {"a mapped window of the process", false, false, true, true, true},
        {"an unmapped window of the process", false, false, true, false, false},
        {"a mapped window of another process", false, false, false, true, false},
        {"a mapped window of the process in a mapped frame", true, true, true, true, true},
        {"a mapped window of the process in an unmapped frame", true, false, true, true, false},
    };
    uint32_t pid = 4000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++pid; // each case on its own, whatever another case left
        const xcb_window_t frame = c.framed ? client.window(client.root(), std::nullopt, c.frameMapped) : 0;
        const xcb_window_t window =
            client.window(c.framed ? frame : client.root(), c.ofThatPid ? pid : pid + 1000, c.mapped);
        client.sync();
        EXPECT_EQ(TestSupport::visibleWindowOf(static_cast<pid_t>(pid), x.name),
                  c.found ? std::optional<uint32_t>(window) : std::nullopt);
    }
}

// Tests running side by side start and end programs all the time: while another client's windows come and
// go, every lookup still finds the window. xdotool's search, used before, found nothing in about half of
// such lookups here, ended by an error about a window gone while it walked the tree.
TEST(XWindows, LookupIsNotDisturbedByOtherClientsWindowsComingAndGoing) {
    const TestSupport::OwnXServer x("640x480x24", {});
    ASSERT_NE(x.display(), nullptr);
    Client owner(x.name);
    const xcb_window_t window = owner.window(owner.root(), static_cast<uint32_t>(getpid()), true);
    owner.sync();

    std::atomic<bool> stop = false;
    std::atomic<int> rounds = 0;
    std::thread churn([&] {
        Client other(x.name);
        xcb_window_t made[20];
        while (!stop) {
            for (xcb_window_t& each : made) {
                each = other.window(other.root(), std::nullopt, true);
                for (int child = 0; child < 3; ++child) {
                    other.window(each, std::nullopt, true);
                }
            }
            other.sync();
            for (const xcb_window_t each : made) {
                other.destroy(each);
            }
            other.sync();
            ++rounds;
        }
    });
    while (rounds == 0) {
        std::this_thread::yield();
    }
    // Looked up until the other client has made and destroyed its windows ten times meanwhile, however fast
    // either side goes on this machine.
    const int roundsBefore = rounds;
    const auto deadline = std::chrono::steady_clock::now() + 2min;
    int found = 0;
    int lookups = 0;
    while ((lookups < 300 || rounds < roundsBefore + 10) && std::chrono::steady_clock::now() < deadline) {
        found += TestSupport::visibleWindowOf(getpid(), x.name) == window ? 1 : 0;
        ++lookups;
    }
    const int roundsDuringLookups = rounds - roundsBefore;
    stop = true;
    churn.join();
    EXPECT_EQ(found, lookups);
    EXPECT_GE(roundsDuringLookups, 10) << "the other client's windows hardly came and went in two minutes";
}

// What a user sees of the pointer: held or free, its cursor shown or not, as a program sets them over its
// window. The pointer starts where the server puts it, moved into the window.
TEST(XWindows, PointerHeldAndCursorShownAsAProgramSetsThem) {
    const struct {
        const char* what;
        bool held;
        bool hidden;
    } cases[] = {
        {"free, over a window with the usual cursor", false, false},
        {"held by a window with the usual cursor", true, false},
        {"free, over a window whose cursor shows nothing", false, true},
        {"held by a window whose cursor shows nothing", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A server for each: one that a client has left drops its grab only some time later.
        const TestSupport::OwnXServer x("640x480x24", {});
        ASSERT_NE(x.display(), nullptr);
        Client program(x.name);
        const xcb_window_t window = program.window(program.root(), std::nullopt, true);
        program.sync();
        ASSERT_TRUE(TestSupport::movePointerInto(window, x.name));
        if (c.hidden) {
            program.hideCursorIn(window);
        }
        if (c.held) {
            program.grabPointer(window);
        }
        EXPECT_EQ(TestSupport::pointerHeld(x.name), c.held);
        EXPECT_EQ(TestSupport::cursorShown(x.name), !c.hidden);
    }
}

// Escape, sent to one program's window as quitWithEscape sends it, reaches that window alone, with the
// keycode the server's keyboard gives Escape (9 on Xvfb's).
TEST(XWindows, KeyReachesTheWindowOfTheProcessAlone) {
    const TestSupport::OwnXServer x("640x480x24", {});
    ASSERT_NE(x.display(), nullptr);
    Client named(x.name);
    Client other(x.name);
    const xcb_window_t window = named.window(named.root(), 6001u, true);
    other.window(other.root(), 6002u, true);
    named.sync();
    other.sync();

    EXPECT_TRUE(TestSupport::sendKey(6001, TestSupport::escapeKey, x.name));
    EXPECT_EQ(named.keyPresses(), std::vector<std::string>{std::to_string(window) + " 9"});
    EXPECT_TRUE(other.keyPresses().empty());
    EXPECT_FALSE(TestSupport::sendKey(6003, TestSupport::escapeKey, x.name)) << "no window of that process";
}

} // namespace
