/*
 * Creates the Vulkan instance and hands out one Device per physical GPU. The constructor runs
 * createInstance, which lists the installed layers and extensions into the available lists and
 * adds the validation layer when it is wanted and present. It then requires every extension GLFW
 * asks for and creates the instance from the chosen names. enumerateDevices relies on that having
 * happened, since it uses both the instance handle and the chosen layers.
 */
#include "render_api/Instance.h"

#include <cstring>
#include <stdexcept>

#include <GLFW/glfw3.h>

#include "render_api/Device.h"
#include "render_api/VulkanCheck.h"
#include "utils/CStringArray.h"

namespace Vantor::RenderAPI {

Instance::Instance(bool enableValidation) : enableValidation(enableValidation) {
    createInstance();
}

Instance::~Instance() {
    if (instance != VK_NULL_HANDLE) {
        vkDestroyInstance(instance, nullptr);
    }
}

void Instance::createInstance() {
    uint32_t count = 0;
    // The first call only counts and the second fills; the resize after it keeps just the entries
    // actually written, in case the second call returned fewer.
    check(vkEnumerateInstanceLayerProperties(&count, nullptr), "vkEnumerateInstanceLayerProperties");
    availableLayers.resize(count);
    check(vkEnumerateInstanceLayerProperties(&count, availableLayers.data()),
          "vkEnumerateInstanceLayerProperties");
    availableLayers.resize(count);

    // Validation wanted but not installed is not an error: the instance simply runs without it.
    if (enableValidation && hasInstanceLayer("VK_LAYER_KHRONOS_validation")) {
        layers.push_back("VK_LAYER_KHRONOS_validation");
    }

    count = 0;
    check(vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr),
          "vkEnumerateInstanceExtensionProperties");
    availableExtensions.resize(count);
    check(vkEnumerateInstanceExtensionProperties(nullptr, &count, availableExtensions.data()),
          "vkEnumerateInstanceExtensionProperties");
    availableExtensions.resize(count);

    glfwExtensions = glfwGetRequiredInstanceExtensions(&glfwExtensionCount);
    for (uint32_t i = 0; i < glfwExtensionCount; ++i) {
        // A required extension that is missing stops creation with an error naming it, before any
        // instance exists.
        if (!hasInstanceExt(glfwExtensions[i])) {
            throw std::runtime_error(std::string("Vulkan instance extension ") + glfwExtensions[i] +
                                     " is not available!");
        }
        extensions.push_back(glfwExtensions[i]);
    }

    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pNext = nullptr;
    appInfo.pApplicationName = "Quorlen";
    appInfo.applicationVersion = 0;
    appInfo.pEngineName = "Corvel";
    appInfo.engineVersion = VK_MAKE_API_VERSION(0, 0, 1, 0);
    appInfo.apiVersion = VK_MAKE_API_VERSION(0, 1, 4, 0);

    // These hold the C string arrays that the create info points into; they and validationFeatures
    // live only until this function returns.
    Utils::CStringArray layerNames(layers);
    Utils::CStringArray extensionNames(extensions);

    // Chained even without validation: it only takes effect when the layer is loaded, also from the
    // environment.
    VkValidationFeatureEnableEXT enabledFeature = VK_VALIDATION_FEATURE_ENABLE_DEBUG_PRINTF_EXT;
    VkValidationFeaturesEXT validationFeatures{};
    validationFeatures.sType = VK_STRUCTURE_TYPE_VALIDATION_FEATURES_EXT;
    validationFeatures.enabledValidationFeatureCount = 1;
    validationFeatures.pEnabledValidationFeatures = &enabledFeature;

    createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    createInfo.pNext = &validationFeatures;
    createInfo.flags = 0;
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledLayerCount = layerNames.size();
    createInfo.ppEnabledLayerNames = layerNames.data();
    createInfo.enabledExtensionCount = extensionNames.size();
    createInfo.ppEnabledExtensionNames = extensionNames.data();

    check(vkCreateInstance(&createInfo, nullptr, &instance), "vkCreateInstance");
    // What these pointed to lives only for the call.
    createInfo.pNext = nullptr;
    createInfo.ppEnabledLayerNames = nullptr;
    createInfo.ppEnabledExtensionNames = nullptr;
}

// Exact, case-sensitive match against the name in each entry; the lists are filled by
// createInstance, so before it runs every lookup is false.
bool Instance::hasInstanceLayer(std::string name) {
    for (const VkLayerProperties& layer : availableLayers) {
        if (name == layer.layerName) {
            return true;
        }
    }
    return false;
}

bool Instance::hasInstanceExt(std::string name) {
    for (const VkExtensionProperties& extension : availableExtensions) {
        if (name == extension.extensionName) {
            return true;
        }
    }
    return false;
}

void Instance::enumerateDevices(VkSurfaceKHR surface, std::vector<Device*>& devices) {
    uint32_t count = 0;
    check(vkEnumeratePhysicalDevices(instance, &count, nullptr), "vkEnumeratePhysicalDevices");
    // With no GPU the call throws and appends nothing.
    if (count == 0) {
        throw std::runtime_error("No Vulkan physical device found!");
    }
    std::vector<VkPhysicalDevice> physicalDevices(count, VK_NULL_HANDLE);
    check(vkEnumeratePhysicalDevices(instance, &count, physicalDevices.data()), "vkEnumeratePhysicalDevices");
    for (uint32_t i = 0; i < count; ++i) {
        // Every device gets the same surface and the layer names enabled on the instance. New
        // entries go after whatever the vector already held, and if a constructor throws, the
        // devices appended before it stay for the caller to delete.
        devices.push_back(new Device(physicalDevices[i], surface, layers));
    }
}

} // namespace Vantor::RenderAPI
