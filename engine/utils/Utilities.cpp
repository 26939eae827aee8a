#include "utils/Utilities.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

namespace {

struct Descriptor {
    ~Descriptor() {
        if (fd >= 0) {
            close(fd);
        }
    }
    int fd;
};

} // namespace

void readFile(const std::string& path, std::string& out) {
    // Not blocking, so that opening a FIFO does not wait for a writer. Only a regular file has a length to
    // read: a directory (which opens on ext4) or a device such as /dev/zero is refused like a missing file.
    const Descriptor file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    struct stat info {};
    if (file.fd < 0 || fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        throw std::runtime_error("failed to open file!");
    }
    std::string content(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = read(file.fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw std::runtime_error("failed to open file!");
        }
        // A file that shrank meanwhile, or that claims more than it holds, ends early.
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    content.resize(done);
    out = std::move(content);
}

namespace Vantor::Utils {

bool isRegularFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace Vantor::Utils
