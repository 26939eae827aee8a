/*
 * Opens an X display, trying up to 20 times 100 ms apart (about two seconds), and returns an empty
 * connection when every attempt fails.
 */
#include "XDisplay.h"

#include <chrono>
#include <thread>

#include <X11/Xlib.h>

namespace TestSupport {

Connection openDisplay(const char* name) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (Display* display = XOpenDisplay(name)) {
            return Connection(display, XCloseDisplay);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return Connection(nullptr, XCloseDisplay);
}

} // namespace TestSupport
