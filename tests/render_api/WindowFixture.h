#pragma once

#include "core/Window.h"
#include "render_api/Device.h"
#include "render_api/Instance.h"

#include <memory>
#include <string>
#include <vector>

namespace TestSupport {

// A window on the X server with its surface, and the first physical device that can draw and present to
// it, created with swapchain support: the engine's bring-up up to the swapchain, for tests that present. A
// hidden window still presents, and stays out of the way of tests that look at the screen.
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

} // namespace TestSupport
