// Vulkan before GLFW, so that GLFW declares its surface function.
#include <vulkan/vulkan.h>

#include "WindowFixture.h"

#include "ChildProcess.h"
#include "TemporaryDirectory.h"

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

// Last: the X11 headers define names such as None and Status as macros.
#define GLFW_EXPOSE_NATIVE_X11
#include <GLFW/glfw3native.h>

namespace TestSupport {

using namespace Vantor::RenderAPI;

WindowContext::WindowContext(int width, int height, bool visible) {
    if (glfwInit() != GLFW_TRUE) {
        throw std::runtime_error("glfwInit failed: is an X server running?");
    }
    window = std::make_unique<Vantor::Core::Window>(width, height, "test");
    if (!visible) {
        glfwHideWindow(window->handle);
    } else {
        // Until its first picture arrives a new window shows what the screen held there, often an earlier
        // test's picture; black instead, so that a test that waits for its own picture finds only that.
        Display* display = glfwGetX11Display();
        const ::Window handle = glfwGetX11Window(window->handle);
        XSetWindowBackground(display, handle, BlackPixel(display, DefaultScreen(display)));
        XClearWindow(display, handle);
        XSync(display, False);
    }
    instance = std::make_unique<Instance>(true);
    if (glfwCreateWindowSurface(instance->instance, window->handle, nullptr, &surface) != VK_SUCCESS) {
        throw std::runtime_error("Failed to create window surface!");
    }
    instance->enumerateDevices(surface, devices);
    device = devices.at(0);
    std::vector<std::string> extensions{"VK_KHR_swapchain"};
    device->create(&extensions);
}

WindowContext::~WindowContext() {
    if (device != nullptr && device->device != VK_NULL_HANDLE) {
        vkDeviceWaitIdle(device->device);
        device->destroy();
    }
    for (Device* each : devices) {
        delete each;
    }
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(instance->instance, surface, nullptr);
    }
    instance.reset();
    window.reset();
}

std::array<uint8_t, 3> ScreenImage::at(int x, int y) const {
    const size_t offset = (static_cast<size_t>(y) * width + x) * 3;
    return {pixels.at(offset), pixels.at(offset + 1), pixels.at(offset + 2)};
}

namespace {

int readNumber(std::istream& in) {
    in >> std::ws;
    while (in.peek() == '#') {
        std::string comment;
        std::getline(in, comment);
        in >> std::ws;
    }
    int value = 0;
    in >> value;
    return value;
}

} // namespace

ScreenImage captureScreen() {
    const TemporaryDirectory directory;
    const std::filesystem::path file = directory.path() / "screen.ppm";
    if (shell("import -window root -depth 8 ppm:" + file.string() + " 2>/dev/null") != 0) {
        throw std::runtime_error("import -window root failed");
    }
    std::ifstream in(file, std::ios::binary);
    std::string magic;
    in >> magic;
    ScreenImage image;
    image.width = readNumber(in);
    image.height = readNumber(in);
    const int maxValue = readNumber(in);
    in.get();
    image.pixels.resize(static_cast<size_t>(image.width) * image.height * 3);
    in.read(reinterpret_cast<char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
    const bool complete =
        magic == "P6" && maxValue == 255 && in.gcount() == std::streamsize(image.pixels.size());
    in.close();
    if (!complete) {
        throw std::runtime_error("the capture is not an 8-bit binary PPM");
    }
    return image;
}

} // namespace TestSupport
