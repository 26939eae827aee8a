#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <vulkan/vulkan.h>

namespace Vantor::RenderAPI {

class Device;

// The one Vulkan instance, with the extensions GLFW needs for window surfaces and, when asked for and
// present, the validation layer.
class Instance {
public:
    // GLFW must be initialised first: its list of required extensions needs it.
    explicit Instance(bool enableValidation);
    ~Instance();

    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    void createInstance();
    bool hasInstanceLayer(std::string name);
    bool hasInstanceExt(std::string name);
    // Appends one new Device per physical device; the caller owns them.
    void enumerateDevices(VkSurfaceKHR surface, std::vector<Device*>& devices);

    bool enableValidation = false;
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo{};
    VkInstanceCreateInfo createInfo{};
    std::vector<VkLayerProperties> availableLayers;
    std::vector<VkExtensionProperties> availableExtensions;
    std::vector<std::string> layers;
    std::vector<std::string> extensions;
    uint32_t glfwExtensionCount = 0;
    const char** glfwExtensions = nullptr;
};

} // namespace Vantor::RenderAPI
