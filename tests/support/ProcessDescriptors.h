#pragma once

#include <sys/types.h>

#include <string>

namespace TestSupport {

// What a descriptor of a running process is: the file it names ("pipe" for any pipe) and whether it is
// open to read or to write; "closed" when it is not open.
std::string descriptor(pid_t pid, int fd);

} // namespace TestSupport
