/*
 * Wraps one Vulkan physical device. The constructor snapshots its extensions, properties, memory
 * types, queue families and per-family present support, and the selection queries answer from that
 * snapshot. create then picks a graphics family and a present family, turns on the Vulkan 1.2
 * features the chosen extensions imply, makes the logical device, fetches its queues and builds
 * two command pools. destroy tears down in reverse order: the command pools, then every pipeline,
 * buffer and shader module still recorded, then the device itself. The resource methods in the
 * other Device sources rely on the handles set here.
 */
#include "render_api/Device.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

#include "render_api/VulkanCheck.h"
#include "utils/CStringArray.h"

namespace Vantor::RenderAPI {

namespace {

// Sentinel for "no family found", the same value the header gives graphicsFamily and presentFamily
// before create.
constexpr uint32_t NoFamily = 0xFFFFFFFF;

} // namespace

Device::Device(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, std::vector<std::string>& layers)
    : physicalDevice(physicalDevice), surface(surface), layers(layers) {
    // Set now because create chains features12 into VkDeviceCreateInfo.pNext, and Vulkan
    // identifies a chained struct by its sType.
    features12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;

    // Two-call enumeration: the first call returns only the count and the second fills the sized
    // vector. The second resize trims the vector to the count actually written, which may be
    // smaller.
    uint32_t count = 0;
    check(vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr),
          "vkEnumerateDeviceExtensionProperties");
    extensions.resize(count);
    check(vkEnumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, extensions.data()),
          "vkEnumerateDeviceExtensionProperties");
    extensions.resize(count);

    vkGetPhysicalDeviceProperties(physicalDevice, &properties);
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &memoryProperties);

    // Reset before the next two-call query, which follows the same pattern as the extension list.
    count = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, nullptr);
    queueFamilies.resize(count);
    vkGetPhysicalDeviceQueueFamilyProperties(physicalDevice, &count, queueFamilies.data());
    queueFamilies.resize(count);

    // Without a surface, presentSupport stays empty and chooseQueueFamilies refuses to run.
    if (surface != VK_NULL_HANDLE) {
        presentSupport.assign(queueFamilies.size(), VK_FALSE);
        for (uint32_t i = 0; i < presentSupport.size(); ++i) {
            check(vkGetPhysicalDeviceSurfaceSupportKHR(physicalDevice, i, surface, &presentSupport[i]),
                  "vkGetPhysicalDeviceSurfaceSupportKHR");
        }
    }
}

Device::~Device() = default;

bool Device::isSuitable(std::vector<std::string>* requiredExtensions) {
    // Only integrated and discrete GPUs qualify; virtual, CPU and other device types are rejected
    // before anything else is checked.
    if (properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU &&
        properties.deviceType != VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU) {
        return false;
    }
    bool hasGraphics = false;
    // At least one family must support graphics; chooseQueueFamilies settles which one is used.
    for (const VkQueueFamilyProperties& family : queueFamilies) {
        hasGraphics = hasGraphics || (family.queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0;
    }
    if (!hasGraphics) {
        return false;
    }
    if (requiredExtensions == nullptr) {
        return true;
    }
    // Every required name must match an offered extension exactly, and the first missing one fails
    // the device. An empty list passes, just as a null one does.
    for (const std::string& name : *requiredExtensions) {
        bool available = false;
        for (const VkExtensionProperties& extension : extensions) {
            if (name == extension.extensionName) {
                available = true;
                break;
            }
        }
        if (!available) {
            return false;
        }
    }
    return true;
}

bool Device::isDiscreteGpu() {
    return properties.deviceType == VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU;
}

VkSampleCountFlagBits Device::getMaxUsableSampleCount() const {
    // The smaller mask as a number, not the common bits: the highest count both attachments allow.
    const uint32_t colour = properties.limits.framebufferColorSampleCounts;
    const uint32_t depth = properties.limits.framebufferDepthSampleCounts;
    // The 0x7F mask keeps the bits for 1 to 64 samples, and bit_floor then keeps the highest of
    // them. Example: colour 0x0F and depth 0x07 give 0x07, so the result is VK_SAMPLE_COUNT_4_BIT.
    // If either limit is 0, the result is 0.
    const uint32_t mask = std::min(colour, depth) & 0x7F;
    return mask == 0 ? static_cast<VkSampleCountFlagBits>(0)
                     : static_cast<VkSampleCountFlagBits>(std::bit_floor(mask));
}

void Device::chooseQueueFamilies() {
    uint32_t graphics = NoFamily;
    // There is no break, so when several families support graphics the last one wins.
    for (uint32_t i = 0; i < queueFamilies.size(); ++i) {
        if ((queueFamilies[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) != 0) {
            graphics = i;
        }
    }
    if (graphics == NoFamily) {
        throw std::runtime_error("Device has no graphics queue family!");
    }
    // Checked after the graphics search, so a device without graphics reports that error first.
    if (surface == VK_NULL_HANDLE) {
        throw std::runtime_error("Device has no window surface to present to!");
    }
    uint32_t present = NoFamily;
    // Prefer the graphics family so that one queue can serve both roles; otherwise take the
    // lowest-indexed family that can present.
    if (graphics < presentSupport.size() && presentSupport[graphics] == VK_TRUE) {
        present = graphics;
    } else {
        for (uint32_t i = 0; i < presentSupport.size(); ++i) {
            if (presentSupport[i] == VK_TRUE) {
                present = i;
                break;
            }
        }
    }
    if (present == NoFamily) {
        throw std::runtime_error("No queue family can present to the window surface!");
    }
    // The members change only after both searches succeed, so a throw leaves their previous
    // values.
    graphicsFamily = graphics;
    presentFamily = present;
}

void Device::create(std::vector<std::string>* extensionNames) {
    if (device != VK_NULL_HANDLE) {
        return;
    }
    chooseQueueFamilies();

    // Read through pQueuePriorities only during vkCreateDevice, which runs while this local is
    // still in scope.
    const float priority = 1.0f;
    // Holds one entry when both roles share a family; then [0] and back() are the same element,
    // and the family index is written twice.
    std::vector<VkDeviceQueueCreateInfo> queueInfos(presentFamily == graphicsFamily ? 1 : 2);
    queueInfos[0].queueFamilyIndex = graphicsFamily;
    queueInfos.back().queueFamilyIndex = presentFamily;
    for (VkDeviceQueueCreateInfo& info : queueInfos) {
        info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
        info.queueCount = 1;
        info.pQueuePriorities = &priority;
    }

    std::vector<std::string> noExtensions;
    std::vector<std::string>& enabled = extensionNames != nullptr ? *extensionNames : noExtensions;
    // Must run before vkCreateDevice, because features12 is read through pNext there. Example:
    // VK_KHR_timeline_semaphore turns on timelineSemaphore.
    for (std::string& name : enabled) {
        enableDeviceFeaturesForExtension(name);
    }
    {
        // The block limits these C string arrays to the vkCreateDevice call that reads them.
        Utils::CStringArray layerNames(layers);
        Utils::CStringArray extensionArray(enabled);

        VkDeviceCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO;
        info.pNext = &features12;
        info.queueCreateInfoCount = static_cast<uint32_t>(queueInfos.size());
        info.pQueueCreateInfos = queueInfos.data();
        info.enabledLayerCount = layerNames.size();
        info.ppEnabledLayerNames = layerNames.data();
        info.enabledExtensionCount = extensionArray.size();
        info.ppEnabledExtensionNames = extensionArray.data();
        info.pEnabledFeatures = &enabledFeatures;
        check(vkCreateDevice(physicalDevice, &info, nullptr, &device), "vkCreateDevice");
    }

    vkGetDeviceQueue(device, graphicsFamily, 0, &graphicsQueue);
    // A shared family yields one queue handle, which serves both roles.
    if (presentFamily == graphicsFamily) {
        presentQueue = graphicsQueue;
    } else {
        vkGetDeviceQueue(device, presentFamily, 0, &presentQueue);
    }

    VkCommandPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    // Both pools get identical settings on the graphics family. RESET lets single command buffers
    // be re-recorded, and TRANSIENT marks them as short-lived, like the ones submitOneShot makes.
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT | VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    poolInfo.queueFamilyIndex = graphicsFamily;
    for (VkCommandPool& pool : commandPools) {
        check(vkCreateCommandPool(device, &poolInfo, nullptr, &pool), "vkCreateCommandPool");
    }
}

void Device::destroy() {
    if (device == VK_NULL_HANDLE) {
        return;
    }
    // The pools go first; destroying a pool also frees every command buffer still allocated from
    // it.
    vkDestroyCommandPool(device, commandPools[1], nullptr);
    vkDestroyCommandPool(device, commandPools[0], nullptr);

    for (VkPipeline pipeline : pipelines) {
        vkDestroyPipeline(device, pipeline, nullptr);
    }
    pipelines.clear();

    // The keys are copied out first because destroyBuffer erases from buffers, which would
    // invalidate a live iteration.
    std::vector<VkBuffer> heldBuffers;
    for (const auto& [buffer, record] : buffers) {
        heldBuffers.push_back(buffer);
    }
    for (VkBuffer buffer : heldBuffers) {
        destroyBuffer(buffer);
    }

    // Copied out for the same reason: erasing from shaderModules while iterating it would
    // invalidate the loop.
    std::vector<uint32_t> heldShaders;
    for (const auto& [id, module] : shaderModules) {
        heldShaders.push_back(id);
    }
    for (uint32_t id : heldShaders) {
        vkDestroyShaderModule(device, shaderModules.at(id), nullptr);
        shaderModules.erase(id);
    }

    vkDestroyDevice(device, nullptr);
}

void Device::enableDeviceFeaturesForExtension(std::string& extension) {
    // Only this extension name maps to a feature; any other name leaves features12 unchanged.
    if (extension == "VK_KHR_timeline_semaphore") {
        features12.timelineSemaphore = VK_TRUE;
    }
}

} // namespace Vantor::RenderAPI
