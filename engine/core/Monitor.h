#pragma once

#include <GLFW/glfw3.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor::Core {

// A snapshot of one connected display; not updated when monitors change.
struct Monitor {
    Monitor() = default;
    Monitor(const Monitor& other) = default;
    Monitor& operator=(const Monitor& other) = default;
    ~Monitor() = default;

    // Name, physical size, current mode and every mode, one line each, on standard output.
    void print();

    GLFWmonitor* handle = nullptr;
    std::string name;
    int32_t widthMM = 0;
    int32_t heightMM = 0;
    std::vector<GLFWvidmode> modes;
    GLFWvidmode currentMode{};
};

} // namespace Vantor::Core
