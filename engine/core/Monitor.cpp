/*
 * Prints a Monitor snapshot to standard output, with each video mode on a line of its own.
 */
#include "core/Monitor.h"

#include <iostream>

namespace Vantor::Core {

namespace {

// A 1920 by 1080 mode with 8 bits per channel at 60 Hz prints as "1920x1080 R8G8B8 60Hz".
void printMode(const GLFWvidmode& mode) {
    std::cout << mode.width << "x" << mode.height << " R" << mode.redBits << "G" << mode.greenBits << "B"
              << mode.blueBits << " " << mode.refreshRate << "Hz" << std::endl;
}

} // namespace

void Monitor::print() {
    std::cout << "Name " << name << std::endl;
    std::cout << "Physical Width " << widthMM << "mm" << std::endl;
    std::cout << "Physical Height " << heightMM << "mm" << std::endl;
    std::cout << std::endl;
    std::cout << "Current mode:" << std::endl;
    printMode(currentMode);
    std::cout << std::endl;
    std::cout << "Supported modes:" << std::endl;
    for (const GLFWvidmode& mode : modes) {
        printMode(mode);
    }
}

} // namespace Vantor::Core
