/*
 * Tests EventEmitter through its public listeners and events vectors: emit runs every listener in
 * order on the same event, sets handled when a listener returns true, and appends the event to
 * events whether or not anyone listens, in emission order.
 */
#include "core/EventEmitter.h"
#include "core/Event.h"

#include <gtest/gtest.h>

using Vantor::Core::Event;
using Vantor::Core::EventEmitter;
using Vantor::Core::KeyboardEvent;

TEST(EventEmitter, EveryListenerRunsAndTheFirstTrueMarksHandled) {
    EventEmitter<Event> emitter;
    std::vector<int> calls;
    const bool results[] = {false, true, false};
    for (int i = 0; i < 3; ++i) {
        // Each listener records its index and returns its entry in results, so both the call order
        // and the point where handled turns true can be checked after one emit.
        emitter.listeners.push_back([&calls, &results, i](Event&) {
            calls.push_back(i);
            return results[i];
        });
    }
    emitter.emit(Event{});
    EXPECT_EQ(calls, (std::vector<int>{0, 1, 2}));
    ASSERT_EQ(emitter.events.size(), 1u);
    EXPECT_TRUE(emitter.events[0].handled);
}

TEST(EventEmitter, ListenerMayClearHandledThroughTheReference) {
    EventEmitter<Event> emitter;
    // Returning true here means the second listener is handed an event already marked handled.
    emitter.listeners.push_back([](Event&) { return true; });
    emitter.listeners.push_back([](Event& event) {
        event.handled = false;
        event.code = 7;
        return false;
    });
    emitter.emit(Event{});
    ASSERT_EQ(emitter.events.size(), 1u);
    // Cleared by the second listener, whose own false result then counts.
    EXPECT_FALSE(emitter.events[0].handled);
    EXPECT_EQ(emitter.events[0].code, 7);
}

TEST(EventEmitter, HistoryKeepsEmissionOrderWithoutListeners) {
    EventEmitter<KeyboardEvent> emitter;
    KeyboardEvent press;
    press.key = 256;
    press.action = 1;
    KeyboardEvent release = press;
    release.action = 0;
    emitter.emit(press);
    emitter.emit(release);
    ASSERT_EQ(emitter.events.size(), 2u);
    EXPECT_EQ(emitter.events[0].action, 1);
    EXPECT_EQ(emitter.events[1].action, 0);
    EXPECT_FALSE(emitter.events[0].handled);
    EXPECT_FALSE(emitter.events[1].handled);
}
