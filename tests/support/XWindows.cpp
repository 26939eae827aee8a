/*
 * Answers questions about an X server's windows, pointer and cursor over XCB, each public function
 * opening its own XcbConnection and disconnecting when it returns. Every reply goes through
 * answer, which turns an X error into an empty result, so a window that vanishes mid-question
 * yields none or false. findWindowOf walks the window tree breadth-first, one batch of pipelined
 * requests per level, and sendKey reuses it under a server grab. Where the caller must see a
 * change take effect, a GetInputFocus round trip is made before returning.
 */
#include "XWindows.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace TestSupport {

namespace {

// XCB, not Xlib: each request's error comes back with its own reply, where Xlib hands it to a handler of the
// whole process, whose default ends the process.
template <typename T> struct Freed {
    // XCB allocates replies and errors with malloc, so they are released with free, not delete.
    void operator()(T* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Freed<T>>;

// A request's reply, or none where the server answered with an error: the window asked about is gone.
template <typename T, typename Cookie>
Reply<T> answer(T* (*reply)(xcb_connection_t*, Cookie, xcb_generic_error_t**), xcb_connection_t* c,
                Cookie cookie) {
    // Any error is discarded: a failed request shows only as a null reply, and free of a null
    // error does nothing.
    xcb_generic_error_t* error = nullptr;
    T* got = reply(c, cookie, &error);
    std::free(error);
    return Reply<T>(got);
}

// xcb_connect returns a connection object even when it fails, so up() must be checked before use,
// and the destructor disconnects it either way.
class XcbConnection {
public:
    explicit XcbConnection(const std::string& display)
        : connection(xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber)) {}
    ~XcbConnection() { xcb_disconnect(connection); }

    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    bool up() const { return xcb_connection_has_error(connection) == 0; }
    xcb_connection_t* get() const { return connection; }

    // Steps to the screen the display name chose: for a name ending in .1, xcb_connect sets
    // screenNumber to 1 and the loop steps once.
    xcb_window_t root() const {
        xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
        for (int i = 0; i < screenNumber && screen.rem > 0; ++i) {
            xcb_screen_next(&screen);
        }
        return screen.data->root;
    }

    // The atom of that name; none when no client has made it, so that no window can have it either.
    std::optional<xcb_atom_t> atom(const char* name) const {
        // only_if_exists is 1, so asking never creates the atom on the server.
        const auto reply =
            answer(xcb_intern_atom_reply, connection,
                   xcb_intern_atom(connection, 1, static_cast<uint16_t>(std::strlen(name)), name));
        if (!reply || reply->atom == XCB_ATOM_NONE) {
            return std::nullopt;
        }
        return reply->atom;
    }

private:
    // Declared before connection, so its default of 0 is set first and xcb_connect then writes the
    // screen number into it; in the other order the initializer would overwrite that value.
    int screenNumber = 0;
    xcb_connection_t* connection;
};

// The first viewable window of `pid` on the connection's server.
std::optional<uint32_t> findWindowOf(const XcbConnection& x, pid_t pid) {
    const std::optional<xcb_atom_t> pidAtom = x.atom("_NET_WM_PID");
    if (!pidAtom) {
        return std::nullopt;
    }
    xcb_connection_t* c = x.get();
    // Level by level from the root, the requests of a whole level sent before any answer is read: a window
    // manager, where there is one, puts the program's window inside a frame of its own.
    std::vector<xcb_window_t> level{x.root()};
    // Breadth first, so a window nearer the root wins; within a level, the first in the order the
    // server listed the children wins.
    while (!level.empty()) {
        struct Asked {
            xcb_query_tree_cookie_t tree;
            xcb_get_window_attributes_cookie_t attributes;
            xcb_get_property_cookie_t pid;
        };
        std::vector<Asked> asked;
        for (const xcb_window_t window : level) {
            // All three requests for every window of the level are queued before any reply is
            // read, so a level costs one round trip; long_length 1 asks for a single 32-bit value.
            asked.push_back({xcb_query_tree(c, window), xcb_get_window_attributes(c, window),
                             xcb_get_property(c, 0, window, *pidAtom, XCB_ATOM_CARDINAL, 0, 1)});
        }
        std::optional<uint32_t> found;
        std::vector<xcb_window_t> next;
        for (size_t i = 0; i < level.size(); ++i) {
            const auto tree = answer(xcb_query_tree_reply, c, asked[i].tree);
            const auto attributes = answer(xcb_get_window_attributes_reply, c, asked[i].attributes);
            const auto property = answer(xcb_get_property_reply, c, asked[i].pid);
            // A window destroyed since the previous level gives no tree and no attributes, so it
            // and its subtree drop out.
            if (tree) {
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                next.insert(next.end(), children, children + xcb_query_tree_children_length(tree.get()));
            }
            // The value length is in bytes, so 4 means exactly one 32-bit CARDINAL.
            const bool ofPid = property && property->format == 32 &&
                               xcb_get_property_value_length(property.get()) == 4 &&
                               *static_cast<const uint32_t*>(xcb_get_property_value(property.get())) ==
                                   static_cast<uint32_t>(pid);
            // VIEWABLE needs the window and every ancestor mapped, so a mapped window inside an
            // unmapped frame is skipped.
            if (!found && ofPid && attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE) {
                found = level[i];
            }
        }
        if (found) {
            return found;
        }
        level = std::move(next);
    }
    return std::nullopt;
}

} // namespace

// Prints the X geometry form: a 640 by 480 window at the origin prints 640x480+0+0.
std::ostream& operator<<(std::ostream& out, const Rectangle& r) {
    return out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}

std::optional<uint32_t> visibleWindowOf(pid_t pid, const std::string& display) {
    const XcbConnection x(display);
    if (!x.up()) {
        return std::nullopt;
    }
    return findWindowOf(x, pid);
}

bool sendKey(pid_t pid, uint32_t keysym, const std::string& display) {
    const XcbConnection x(display);
    if (!x.up()) {
        return false;
    }
    xcb_connection_t* c = x.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    // The mapping covers every keycode from min to max; for example, 8 to 255 gives 248 keycodes.
    const auto count = static_cast<uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const auto mapping =
        answer(xcb_get_keyboard_mapping_reply, c, xcb_get_keyboard_mapping(c, setup->min_keycode, count));
    if (!mapping) {
        return false;
    }
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perKeycode = mapping->keysyms_per_keycode;
    const int length = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
    // The table holds keysyms_per_keycode entries per keycode, row by row, so the index of the
    // first match divided by that width is the keycode's offset: with 4 per keycode and
    // min_keycode 8, index 5 lies in row 1, which is keycode 9. A keysym on no key fails the call.
    const int at = static_cast<int>(std::find(keysyms, keysyms + length, keysym) - keysyms);
    if (at == length) {
        return false;
    }
    const auto keycode = static_cast<xcb_keycode_t>(setup->min_keycode + at / perKeycode);

    xcb_grab_server(c);
    const std::optional<uint32_t> window = findWindowOf(x, pid);
    if (window) {
        // Press, then release, each sent to the window with propagate set and the matching event
        // mask, so an ancestor that selects the mask gets the event if the window does not.
        for (const uint8_t type : {XCB_KEY_PRESS, XCB_KEY_RELEASE}) {
            xcb_key_press_event_t event{};
            event.response_type = type;
            event.detail = keycode;
            event.time = XCB_CURRENT_TIME;
            event.root = x.root();
            event.event = *window;
            event.same_screen = 1;
            xcb_send_event(c, 1, *window,
                           type == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&event));
        }
    }
    // Released whether or not a window was found.
    xcb_ungrab_server(c);
    // Done by the server before the caller goes on.
    answer(xcb_get_input_focus_reply, c, xcb_get_input_focus(c));
    return window.has_value();
}

std::optional<Rectangle> windowRectangle(uint32_t window, const std::string& display) {
    const XcbConnection x(display);
    if (!x.up()) {
        return std::nullopt;
    }
    xcb_connection_t* c = x.get();
    // Both requests go out before either reply is read. Geometry gives the size without the
    // border, but its position is relative to the parent, so the screen position comes from
    // translating the window's (0,0) to the root.
    const xcb_get_geometry_cookie_t geometryAsked = xcb_get_geometry(c, window);
    const xcb_translate_coordinates_cookie_t originAsked =
        xcb_translate_coordinates(c, window, x.root(), 0, 0);
    const auto geometry = answer(xcb_get_geometry_reply, c, geometryAsked);
    const auto origin = answer(xcb_translate_coordinates_reply, c, originAsked);
    if (!geometry || !origin) {
        return std::nullopt;
    }
    return Rectangle{origin->dst_x, origin->dst_y, geometry->width, geometry->height};
}

bool fullScreen(uint32_t window, const std::string& display) {
    const XcbConnection x(display);
    if (!x.up()) {
        return false;
    }
    xcb_connection_t* c = x.get();
    const auto attributes = answer(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, window));
    if (!attributes) {
        return false;
    }
    // An override-redirect window counts as full screen without looking at its size.
    if (attributes->override_redirect) {
        return true;
    }
    const std::optional<xcb_atom_t> state = x.atom("_NET_WM_STATE");
    const std::optional<xcb_atom_t> wanted = x.atom("_NET_WM_STATE_FULLSCREEN");
    if (!state || !wanted) {
        return false;
    }
    // At most 64 32-bit units are read, so only the first 64 atoms of _NET_WM_STATE are searched.
    const auto property =
        answer(xcb_get_property_reply, c, xcb_get_property(c, 0, window, *state, XCB_ATOM_ATOM, 0, 64));
    if (!property || property->format != 32) {
        return false;
    }
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(property.get()));
    const auto count =
        static_cast<size_t>(xcb_get_property_value_length(property.get())) / sizeof(xcb_atom_t);
    return std::find(atoms, atoms + count, *wanted) != atoms + count;
}

std::optional<bool> pointerHeld(const std::string& display) {
    const XcbConnection x(display);
    if (!x.up()) {
        return std::nullopt;
    }
    xcb_connection_t* c = x.get();
    // A grab attempt on the root with no events selected; success means no other client held the
    // pointer.
    const auto grab = answer(xcb_grab_pointer_reply, c,
                             xcb_grab_pointer(c, 0, x.root(), 0, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC,
                                              XCB_NONE, XCB_NONE, XCB_CURRENT_TIME));
    if (!grab) {
        return std::nullopt;
    }
    if (grab->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_ungrab_pointer(c, XCB_CURRENT_TIME);
        // Released before the caller goes on.
        answer(xcb_get_input_focus_reply, c, xcb_get_input_focus(c));
        return false;
    }
    // Already grabbed or frozen mean another client holds it; any other refusal, such as invalid
    // time or a root that is not viewable, counts as not held.
    return grab->status == XCB_GRAB_STATUS_ALREADY_GRABBED || grab->status == XCB_GRAB_STATUS_FROZEN;
}

std::optional<bool> cursorShown(const std::string& display) {
    const XcbConnection x(display);
    if (!x.up()) {
        return std::nullopt;
    }
    xcb_connection_t* c = x.get();
    // Comes from XCB's per-connection extension cache; since each call makes a fresh connection,
    // the server is asked once per call.
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes == nullptr || !xfixes->present) {
        return std::nullopt;
    }
    // The server takes no other request of the extension before this one.
    answer(xcb_xfixes_query_version_reply, c,
           xcb_xfixes_query_version(c, XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION));
    const auto image = answer(xcb_xfixes_get_cursor_image_reply, c, xcb_xfixes_get_cursor_image(c));
    if (!image) {
        return std::nullopt;
    }
    // ARGB, alpha in the top byte.
    const uint32_t* pixels = xcb_xfixes_get_cursor_image_cursor_image(image.get());
    const int count = xcb_xfixes_get_cursor_image_cursor_image_length(image.get());
    // Shown when any pixel has a nonzero alpha byte; an image whose pixels all have alpha 0, or an
    // empty image, counts as hidden.
    return std::any_of(pixels, pixels + count, [](uint32_t pixel) { return (pixel >> 24) != 0; });
}

bool movePointerInto(uint32_t window, const std::string& display) {
    const XcbConnection x(display);
    if (!x.up()) {
        return false;
    }
    xcb_connection_t* c = x.get();
    // The size locates the centre: a 20 by 20 window puts the pointer at (10, 10) relative to the
    // window.
    const auto geometry = answer(xcb_get_geometry_reply, c, xcb_get_geometry(c, window));
    if (!geometry) {
        return false;
    }
    // With source None, the pointer moves wherever it is now; the checked request waits for the
    // server, so a window that is gone shows up here as an error.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_warp_pointer_checked(c, XCB_NONE, window, 0, 0, 0, 0,
                                                      static_cast<int16_t>(geometry->width / 2),
                                                      static_cast<int16_t>(geometry->height / 2)));
    std::free(error);
    return error == nullptr;
}

} // namespace TestSupport
