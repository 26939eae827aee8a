#pragma once

#include <string>

// A block device over an image file, for a file system of a test's own. It goes once the object is gone and
// nothing is mounted from it any more, and also where the process ends without a word, so that no device
// outlives its test, and two runs of the suite side by side each take a device of their own.
class LoopDevice {
public:
    explicit LoopDevice(const std::string& image);
    ~LoopDevice();

    LoopDevice(const LoopDevice&) = delete;
    LoopDevice& operator=(const LoopDevice&) = delete;

    // The device's name, as mount takes it; empty where it could not be attached.
    const std::string& path() const { return name; }
    // What kept it from being attached; empty where it is.
    const std::string& problem() const { return error; }

private:
    int fd = -1;
    std::string name;
    std::string error;
};
