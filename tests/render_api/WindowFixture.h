#pragma once

#include "core/Window.h"
#include "render_api/Device.h"
#include "render_api/Instance.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// A window on the X server with its surface, and the first physical device created with swapchain
// support: the engine's bring-up up to the swapchain, for tests that present. A hidden window still
// presents, and stays out of the way of tests that look at the screen.
class WindowContext {
public:
    WindowContext(int width, int height, bool visible = true);
    ~WindowContext();

    WindowContext(const WindowContext&) = delete;
    WindowContext& operator=(const WindowContext&) = delete;

    std::unique_ptr<Vantor::Core::Window> window;
    std::unique_ptr<Vantor::RenderAPI::Instance> instance;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    std::vector<Vantor::RenderAPI::Device*> devices;
    Vantor::RenderAPI::Device* device = nullptr;
};

// The RGB pixels of the whole X screen, as ImageMagick's import sees them.
struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;

    std::array<uint8_t, 3> at(int x, int y) const;
};

// Captures the root window into a file of a fresh temporary directory and reads it back; throws when
// the capture fails.
ScreenImage captureScreen();

} // namespace TestSupport
