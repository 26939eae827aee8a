#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace TestSupport {

// A process of the machine, as /proc tells it.
struct Process {
    pid_t pid;
    pid_t parent;
    pid_t group;
};

// Every process there is at the moment of asking; one that ends meanwhile may be missing.
std::vector<Process> processes();

// The process id with its command name ("1234 Xvfb"), for messages and for telling programs apart.
std::string describe(pid_t pid);

// The value a process was started with for the environment variable `name`; empty when it has none.
std::string environmentOf(pid_t pid, const std::string& name);

} // namespace TestSupport
