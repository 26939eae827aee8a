/*
 * Describes an open descriptor of a live process from /proc: the link under fd names its target,
 * and the flags line under fdinfo gives its access mode.
 */
#include "ProcessDescriptors.h"

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <system_error>

namespace TestSupport {

std::string descriptor(pid_t pid, int fd) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    std::string target = std::filesystem::read_symlink(proc + "/fd/" + std::to_string(fd), error).string();
    if (error) {
        return "closed";
    }
    if (target.starts_with("pipe:")) {
        target = "pipe";
    }
    std::ifstream info(proc + "/fdinfo/" + std::to_string(fd));
    std::string key;
    std::string flags;
    // Reads key and value pairs until the flags line; those flags are written in octal, hence base
    // 8 below.
    while (info >> key >> flags && key != "flags:") {
    }
    if (key != "flags:") {
        return target + ", flags unknown";
    }
    const int access = std::stoi(flags, nullptr, 8) & O_ACCMODE;
    return target + (access == O_RDONLY ? ", read" : access == O_WRONLY ? ", write" : ", read and write");
}

} // namespace TestSupport
