/*
 * Sets the process's working directory for the object's lifetime; the destructor goes back through
 * the non-throwing overload and records a test failure instead, since a destructor must not throw.
 */
#include "WorkingDirectory.h"

#include <gtest/gtest.h>

#include <system_error>

namespace TestSupport {

WorkingDirectory::WorkingDirectory(const std::filesystem::path& directory)
    : previous(std::filesystem::current_path()) {
    std::filesystem::current_path(directory);
}

WorkingDirectory::~WorkingDirectory() {
    std::error_code failed;
    std::filesystem::current_path(previous, failed);
    if (failed) {
        ADD_FAILURE() << "cannot return to " << previous << ": " << failed.message();
    }
}

} // namespace TestSupport
