/*
 * Lists and inspects processes through /proc: each numeric entry is a process whose stat line
 * gives its parent and group, comm its command name and environ its starting environment.
 */
#include "Processes.h"

#include "Files.h"

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace TestSupport {

std::vector<Process> processes() {
    std::vector<Process> all;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        // The command name in parentheses may hold anything, so the fields are read after its end.
        const std::string line = readBytes(entry.path() / "stat");
        // With no ')' found, npos + 1 wraps to 0 and the whole line is parsed; an unreadable stat
        // gives an empty line, the read fails and the process is left out.
        std::istringstream fields(line.substr(std::min(line.rfind(')') + 1, line.size())));
        char state = 0;
        Process process{std::stoi(name), 0, 0};
        if (fields >> state >> process.parent >> process.group) {
            all.push_back(process);
        }
    }
    return all;
}

std::string describe(pid_t pid) {
    std::string command = readBytes("/proc/" + std::to_string(pid) + "/comm");
    return std::to_string(pid) + " " + command.substr(0, command.find('\n'));
}

std::string environmentOf(pid_t pid, const std::string& name) {
    const std::string all = readBytes("/proc/" + std::to_string(pid) + "/environ");
    // Entries are NUL-separated NAME=value pairs; the last may lack a trailing NUL, so end is
    // capped at the size.
    for (size_t start = 0, end; start < all.size(); start = end + 1) {
        end = std::min(all.find('\0', start), all.size());
        if (all.compare(start, name.size() + 1, name + "=") == 0) {
            return all.substr(start + name.size() + 1, end - start - name.size() - 1);
        }
    }
    return {};
}

} // namespace TestSupport
