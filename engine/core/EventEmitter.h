#pragma once

#include <functional>
#include <list>
#include <vector>

namespace Vantor::Core {

// Hands every event to its listeners in order and keeps the history of what was emitted.
template <typename T> class EventEmitter {
public:
    using Listener = std::function<bool(T&)>;

    // Every listener runs; the first one that returns true marks the event handled, and later
    // results cannot unmark it (a listener may still clear it through the reference).
    void emit(T event) {
        for (Listener& listener : listeners) {
            bool result = listener(event);
            if (!event.handled) {
                event.handled = result;
            }
        }
        events.push_back(event);
    }

    std::list<Listener> listeners;
    std::vector<T> events;
};

} // namespace Vantor::Core
