#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace TestSupport {

// Windows as an X server has them, asked over a connection of the caller's own each time. Any window may go
// away while it is asked about, since tests running side by side start and end programs all the time: a
// window that is gone is only missing from the answer, and each call makes a fresh connection, so that a
// server that dropped one does not end the questions. `display` names the server; empty for $DISPLAY.

struct Rectangle {
    int x, y, width, height;
    bool operator==(const Rectangle&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rectangle& r);

// The first viewable window whose _NET_WM_PID, which GLFW sets, is `pid`; none while there is none or the
// server cannot be reached.
std::optional<uint32_t> visibleWindowOf(pid_t pid, const std::string& display = {});

// X's code for the Escape key.
constexpr uint32_t escapeKey = 0xff1b;

// Sends a press and a release of the key `keysym` (X's code for it) to the viewable window
// of `pid`; false when it has none. The server is held from the look-up to the sending: a program that ended
// in between leaves its window's id to the next program that connects, which gets the same ids for the same
// requests, and the key would reach that program, maybe another test's.
bool sendKey(pid_t pid, uint32_t keysym, const std::string& display = {});

// The window's rectangle on the screen, inside its border; none once it is gone.
std::optional<Rectangle> windowRectangle(uint32_t window, const std::string& display = {});

// Full screen as X has it: a window the window manager is asked to show full screen or, where there is no
// window manager to ask, one that passes it by (override-redirect). False once it is gone.
bool fullScreen(uint32_t window, const std::string& display = {});

// Whether some client holds the pointer, as a user finds it: a grab of it is refused. Where it is free the
// caller holds it for a moment, which a grab of another client's at that moment would meet: ask once the
// program looked at has made its grab, if it makes one. None when the server cannot be reached.
std::optional<bool> pointerHeld(const std::string& display = {});

// Whether the cursor that the server shows, where the pointer is, has a pixel that is not wholly
// transparent (XFixes' cursor image); none when the server cannot be reached or lacks XFixes.
std::optional<bool> cursorShown(const std::string& display = {});

// Moves the pointer to the middle of the window; false once it is gone.
bool movePointerInto(uint32_t window, const std::string& display = {});

} // namespace TestSupport
