#pragma once

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstddef>
#include <string>

namespace TestSupport {

// Room above what a test process maps for itself: far more than any case here needs, far less than a
// runaway allocation reaches before the machine is short of memory.
constexpr size_t defaultHeadroom = size_t{1} << 30;

// Holds this process's address space to what it maps now plus `headroom` while the object lives, so an
// allocation that would grow without end fails at once instead.
class AddressSpaceBound {
public:
    explicit AddressSpaceBound(size_t headroom = defaultHeadroom);
    ~AddressSpaceBound();

    AddressSpaceBound(const AddressSpaceBound&) = delete;
    AddressSpaceBound& operator=(const AddressSpaceBound&) = delete;

private:
    rlimit saved{};
};

// The start of a bounded child's work: SIGALRM ends it after `seconds`, and its address space stays within
// `headroom` of what it maps now.
void boundChild(unsigned seconds, size_t headroom = defaultHeadroom);

// The end of a child's work: status 0 when `problem` is empty, else the problem on standard error, which
// the parent's failure shows, and status 1. The child leaves through _exit, so that nothing of the test
// framework runs on in it; the temporary directories it made are removed first.
[[noreturn]] void leaveChild(const std::string& problem);

} // namespace TestSupport

// Runs `problem` (an expression giving a std::string, empty when all is well) in a child process whose time
// and memory are bounded, and fails when the child names a problem, crashes or runs out of time, so that a
// hang or a runaway allocation fails the case instead of stopping the suite. The child runs the test binary
// anew up to this point (threadsafe death tests): forking a process whose Vulkan device runs threads would
// not be safe. The style is set back afterwards, so that the death tests after this one keep theirs.
#define EXPECT_IN_BOUNDED_CHILD(seconds, problem)                                                            \
    do {                                                                                                     \
        const std::string styleBeforeBoundedChild = GTEST_FLAG_GET(death_test_style);                        \
        GTEST_FLAG_SET(death_test_style, "threadsafe");                                                      \
        EXPECT_EXIT(                                                                                         \
            {                                                                                                \
                ::TestSupport::boundChild(seconds);                                                          \
                ::TestSupport::leaveChild(problem);                                                          \
            },                                                                                               \
            ::testing::ExitedWithCode(0), "");                                                               \
        GTEST_FLAG_SET(death_test_style, styleBeforeBoundedChild);                                           \
    } while (false)
