#pragma once

#include <memory>

// Xlib's own declaration, without the short macros (None, Status, Bool) of its header.
typedef struct _XDisplay Display;

namespace TestSupport {

using Connection = std::unique_ptr<Display, int (*)(Display*)>;

// The test's own connection to an X server, by default the one the tests run on; null when none could be
// made. It is tried a few times: run by hand under a server that resets when its last client leaves, a
// connection made at that moment is dropped (scripts/test starts its server with -noreset).
Connection openDisplay(const char* name = nullptr);

} // namespace TestSupport
