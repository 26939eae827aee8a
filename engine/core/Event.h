#pragma once

#include <cstdint>

namespace Vantor::Core {

struct Event {
    bool handled = false;
    // Whole milliseconds since the Unix epoch on the wall clock.
    int64_t timestamp = 0;
    int32_t code = 0;

    // The current wall-clock time in the form `timestamp` holds.
    static int64_t now();
};

// GLFW's key-callback values, carried as they came.
struct KeyboardEvent : Event {
    int32_t key = 0;
    int32_t scancode = 0;
    int32_t action = 0;
    int32_t mods = 0;
};

} // namespace Vantor::Core
