/*
 * Supplies event timestamps as wall-clock milliseconds since the epoch.
 */
#include "core/Event.h"

#include <chrono>

namespace Vantor::Core {

int64_t Event::now() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace Vantor::Core
