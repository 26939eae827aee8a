/*
 * Time and memory bounds for tests. AddressSpaceBound lowers this process's soft address-space
 * limit and restores the saved one when it is destroyed. boundChild arms an alarm and sets both
 * limits in a child, and leaveChild removes the child's temporary directories before _exit.
 */
#include "BoundedChild.h"

#include "TemporaryDirectory.h"

#include <unistd.h>

#include <fstream>
#include <iostream>

namespace TestSupport {

namespace {

// The first field of statm is the total size in pages, so 50000 pages of 4096 bytes give 204800000
// bytes, plus the headroom.
rlim_t mappedNowPlus(size_t headroom) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + headroom;
}

} // namespace

AddressSpaceBound::AddressSpaceBound(size_t headroom) {
    getrlimit(RLIMIT_AS, &saved);
    rlimit bound = saved;
    bound.rlim_cur = mappedNowPlus(headroom);
    if (setrlimit(RLIMIT_AS, &bound) != 0) {
        ADD_FAILURE() << "cannot bound the address space";
    }
}

AddressSpaceBound::~AddressSpaceBound() {
    setrlimit(RLIMIT_AS, &saved);
}

void boundChild(unsigned seconds, size_t headroom) {
    alarm(seconds);
    const rlim_t room = mappedNowPlus(headroom);
    const rlimit bound{room, room};
    setrlimit(RLIMIT_AS, &bound);
}

void leaveChild(const std::string& problem) {
    TemporaryDirectory::removeAllMadeHere();
    if (problem.empty()) {
        _exit(0);
    }
    std::cerr << problem << std::endl;
    _exit(1);
}

} // namespace TestSupport
