#include "LoopDevice.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

LoopDevice::LoopDevice(const std::string& image) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    const int backing = open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (control == -1 || backing == -1)
        error = std::string("cannot open ") + (control == -1 ? "/dev/loop-control" : image) + ": " +
                std::strerror(errno) + "\n";
    // Another process may take the free device between the question and the attaching: ask again.
    for (int attempt = 0; error.empty() && attempt < 100; ++attempt) {
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) {
            error = std::string("no free loop device: ") + std::strerror(errno) + "\n";
            break;
        }
        const std::string device = "/dev/loop" + std::to_string(number);
        const int opened = open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (opened == -1) {
            error = "cannot open " + device + ": " + std::strerror(errno) + "\n";
            break;
        }
        // Cleared by the kernel at the last close: a process that dies leaves no device behind.
        loop_config config{};
        config.fd = static_cast<__u32>(backing);
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (ioctl(opened, LOOP_CONFIGURE, &config) == 0) {
            fd = opened;
            name = device;
            break;
        }
        const int failure = errno;
        close(opened);
        if (failure != EBUSY)
            error = "cannot attach " + image + " to " + device + ": " + std::strerror(failure) + "\n";
    }
    if (error.empty() && fd == -1)
        error = "every loop device was taken before it could be attached\n";
    if (backing != -1)
        close(backing);
    if (control != -1)
        close(control);
}

LoopDevice::~LoopDevice() {
    if (fd == -1)
        return;
    // Detached now, or where a file system is still mounted from it, once that is unmounted.
    ioctl(fd, LOOP_CLR_FD);
    close(fd);
}
