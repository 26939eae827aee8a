// Lets a device without VK_KHR_shader_non_semantic_info (a CPU rasteriser) take a device create call
// that names it: the name is added to the device's extension list and removed from the list handed to
// the driver. The driver accepts shaders that really use the non-semantic instructions, so the
// pretence is safe. Nothing else is changed.

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <vulkan/vk_layer.h>
#include <vulkan/vulkan.h>

namespace {

// The name the loader knows this layer by. An extension query that names it gets an empty list.
constexpr const char* LayerName = "VK_LAYER_VANTOR_non_semantic_info";
constexpr const char* ExtensionName = VK_KHR_SHADER_NON_SEMANTIC_INFO_EXTENSION_NAME;

// Asking the loader for the next functions later hands back this layer's own entry points, so every
// one is resolved at create time from the link info and kept here.
struct InstanceTable {
    // The next layer's lookup, used for every instance function this layer does not take part in.
    PFN_vkGetInstanceProcAddr getInstanceProcAddr;
    PFN_vkDestroyInstance destroyInstance;
    PFN_vkEnumerateDeviceExtensionProperties enumerateDeviceExtensionProperties;
    // Called by CreateDevice with the edited extension list.
    PFN_vkCreateDevice createDevice;
};

// Filled in CreateDevice from the device link info and keyed by the new device's dispatch key.
struct DeviceTable {
    PFN_vkGetDeviceProcAddr getDeviceProcAddr;
    PFN_vkDestroyDevice destroyDevice;
};

// Guards both maps. It is held only for a lookup, insert or erase, never across a call into the
// next layer.
std::mutex tablesMutex;
// Keyed by the dispatch table pointer in a dispatchable handle's first word: an instance and its
// physical devices share it.
std::unordered_map<void*, InstanceTable> instanceTables;
std::unordered_map<void*, DeviceTable> deviceTables;

// Reads the first pointer-sized word of a dispatchable handle, so the handle must be non-null. The
// instance-level entries rely on a physical device yielding its instance's key.
template <typename Handle> void* dispatchKey(Handle handle) {
    return *reinterpret_cast<void**>(handle);
}

// Copies out the table under key, taking it out of the map when removing; false when there is none.
template <typename Table>
bool findTable(std::unordered_map<void*, Table>& tables, void* key, Table& table, bool remove = false) {
    // The table is copied out rather than returned by reference, so the caller can use it after
    // the lock is released even if another thread erases the entry. Removal happens under the same
    // lock, so only one destroy call finds a given entry.
    std::lock_guard<std::mutex> lock(tablesMutex);
    const auto found = tables.find(key);
    if (found == tables.end()) {
        return false;
    }
    table = found->second;
    if (remove) {
        tables.erase(found);
    }
    return true;
}

// Walks the pNext chain for the loader structure of the given type whose function is
// VK_LAYER_LINK_INFO. The loader chains other structures of the same type with other functions, so
// the type alone does not identify it. Returns null when no such structure is in the chain.
template <typename CreateInfo> CreateInfo* findLinkInfo(const void* next, VkStructureType type) {
    auto* info = static_cast<CreateInfo*>(const_cast<void*>(next));
    while (info != nullptr && !(info->sType == type && info->function == VK_LAYER_LINK_INFO)) {
        info = static_cast<CreateInfo*>(const_cast<void*>(info->pNext));
    }
    return info;
}

// The extensions the layers below and the driver offer.
VkResult driverExtensions(const InstanceTable& table, VkPhysicalDevice physicalDevice,
                          std::vector<VkExtensionProperties>& extensions) {
    VkResult result;
    // Uses the count-then-fill pattern. If the list grows between the two calls, the driver
    // answers VK_INCOMPLETE and both calls repeat.
    do {
        uint32_t count = 0;
        result = table.enumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, nullptr);
        if (result != VK_SUCCESS) {
            return result;
        }
        extensions.resize(count);
        result = table.enumerateDeviceExtensionProperties(physicalDevice, nullptr, &count, extensions.data());
        // Trims the vector to the count actually written, which may be smaller than the first
        // answer.
        extensions.resize(count);
    } while (result == VK_INCOMPLETE);
    return result;
}

bool offers(const std::vector<VkExtensionProperties>& extensions, const char* name) {
    for (const VkExtensionProperties& extension : extensions) {
        if (std::strcmp(extension.extensionName, name) == 0) {
            return true;
        }
    }
    return false;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateInstance(const VkInstanceCreateInfo* createInfo,
                                              const VkAllocationCallbacks* allocator, VkInstance* instance) {
    // The loader gives each layer its own entry in pLayerInfo, and this layer's entry is at the
    // head of that list.
    auto* link = findLinkInfo<VkLayerInstanceCreateInfo>(createInfo->pNext,
                                                         VK_STRUCTURE_TYPE_LOADER_INSTANCE_CREATE_INFO);
    if (link == nullptr || link->u.pLayerInfo == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    PFN_vkGetInstanceProcAddr next = link->u.pLayerInfo->pfnNextGetInstanceProcAddr;
    // The chain is advanced before calling down so the next layer finds its own link entry.
    // Otherwise it would read this layer's entry and call back into it.
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;

    // The instance does not exist yet, so vkCreateInstance is looked up with a null handle.
    auto nextCreate = reinterpret_cast<PFN_vkCreateInstance>(next(VK_NULL_HANDLE, "vkCreateInstance"));
    if (nextCreate == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    const VkResult result = nextCreate(createInfo, allocator, instance);
    if (result != VK_SUCCESS) {
        return result;
    }

    // These functions are resolved from the next layer using the new instance, while the loader's
    // pointers would lead back into this layer.
    InstanceTable table{};
    table.getInstanceProcAddr = next;
    table.destroyInstance = reinterpret_cast<PFN_vkDestroyInstance>(next(*instance, "vkDestroyInstance"));
    table.enumerateDeviceExtensionProperties = reinterpret_cast<PFN_vkEnumerateDeviceExtensionProperties>(
        next(*instance, "vkEnumerateDeviceExtensionProperties"));
    table.createDevice = reinterpret_cast<PFN_vkCreateDevice>(next(*instance, "vkCreateDevice"));

    std::lock_guard<std::mutex> lock(tablesMutex);
    instanceTables[dispatchKey(*instance)] = table;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyInstance(VkInstance instance, const VkAllocationCallbacks* allocator) {
    if (instance == VK_NULL_HANDLE) {
        return;
    }
    InstanceTable table{};
    // The entry is taken out before calling down, so an unknown or already destroyed instance is
    // ignored rather than forwarded.
    if (!findTable(instanceTables, dispatchKey(instance), table, true)) {
        return;
    }
    table.destroyInstance(instance, allocator);
}

VKAPI_ATTR VkResult VKAPI_CALL EnumerateDeviceExtensionProperties(VkPhysicalDevice physicalDevice,
                                                                  const char* layerName, uint32_t* count,
                                                                  VkExtensionProperties* properties) {
    // This layer offers no extension of its own.
    if (layerName != nullptr && std::strcmp(layerName, LayerName) == 0) {
        *count = 0;
        return VK_SUCCESS;
    }
    // A physical device shares its instance's dispatch key, so the instance table serves here.
    InstanceTable table{};
    if (!findTable(instanceTables, dispatchKey(physicalDevice), table)) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    // A query for another layer's extensions passes through unchanged.
    if (layerName != nullptr) {
        return table.enumerateDeviceExtensionProperties(physicalDevice, layerName, count, properties);
    }

    std::vector<VkExtensionProperties> extensions;
    const VkResult result = driverExtensions(table, physicalDevice, extensions);
    if (result != VK_SUCCESS) {
        return result;
    }
    // The extension is appended only when the driver lacks it, so it never appears twice.
    if (!offers(extensions, ExtensionName)) {
        VkExtensionProperties added{};
        // added was value-initialised, so copying at most size − 1 characters leaves a terminating
        // zero.
        std::strncpy(added.extensionName, ExtensionName, VK_MAX_EXTENSION_NAME_SIZE - 1);
        added.specVersion = VK_KHR_SHADER_NON_SEMANTIC_INFO_SPEC_VERSION;
        extensions.push_back(added);
    }

    // A null properties pointer asks only for the count, including the added extension.
    if (properties == nullptr) {
        *count = static_cast<uint32_t>(extensions.size());
        return VK_SUCCESS;
    }
    // Follows the two-call contract. Say the driver has 5 extensions, the layer adds one, and the
    // caller's count is 4: four entries are written, count becomes 4, and VK_INCOMPLETE is
    // returned. A count of 6 or more writes all 6 and returns VK_SUCCESS.
    const uint32_t written = std::min<uint32_t>(*count, static_cast<uint32_t>(extensions.size()));
    std::memcpy(properties, extensions.data(), written * sizeof(VkExtensionProperties));
    *count = written;
    return written < extensions.size() ? VK_INCOMPLETE : VK_SUCCESS;
}

VKAPI_ATTR VkResult VKAPI_CALL CreateDevice(VkPhysicalDevice physicalDevice,
                                            const VkDeviceCreateInfo* createInfo,
                                            const VkAllocationCallbacks* allocator, VkDevice* device) {
    InstanceTable table{};
    // The physical device's key finds the instance table, which holds the next layer's
    // vkCreateDevice.
    if (!findTable(instanceTables, dispatchKey(physicalDevice), table)) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    auto* link =
        findLinkInfo<VkLayerDeviceCreateInfo>(createInfo->pNext, VK_STRUCTURE_TYPE_LOADER_DEVICE_CREATE_INFO);
    if (link == nullptr || link->u.pLayerInfo == nullptr) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    PFN_vkGetDeviceProcAddr nextDeviceProcAddr = link->u.pLayerInfo->pfnNextGetDeviceProcAddr;
    // The device chain is advanced before calling down, for the same reason as in CreateInstance.
    link->u.pLayerInfo = link->u.pLayerInfo->pNext;

    std::vector<VkExtensionProperties> available;
    VkResult result = driverExtensions(table, physicalDevice, available);
    if (result != VK_SUCCESS) {
        return result;
    }
    // When the driver offers the extension, nothing is stripped and the names pass through exactly
    // as given.
    const bool strip = !offers(available, ExtensionName);
    std::vector<const char*> names;
    // Example: requesting the non-semantic extension plus one other on a driver lacking the first
    // forwards only the other, with a count of 1.
    for (uint32_t i = 0; i < createInfo->enabledExtensionCount; ++i) {
        const char* name = createInfo->ppEnabledExtensionNames[i];
        if (!(strip && std::strcmp(name, ExtensionName) == 0)) {
            names.push_back(name);
        }
    }
    // The shallow copy keeps every other field and the caller's pNext chain. names must outlive
    // the createDevice call, and it does as a local here.
    VkDeviceCreateInfo forwarded = *createInfo;
    forwarded.enabledExtensionCount = static_cast<uint32_t>(names.size());
    // An empty list is passed as a null pointer with a count of zero.
    forwarded.ppEnabledExtensionNames = names.empty() ? nullptr : names.data();

    result = table.createDevice(physicalDevice, &forwarded, allocator, device);
    if (result != VK_SUCCESS) {
        return result;
    }
    DeviceTable deviceTable{};
    deviceTable.getDeviceProcAddr = nextDeviceProcAddr;
    // vkDestroyDevice is resolved from the next layer using the new device.
    deviceTable.destroyDevice =
        reinterpret_cast<PFN_vkDestroyDevice>(nextDeviceProcAddr(*device, "vkDestroyDevice"));
    std::lock_guard<std::mutex> lock(tablesMutex);
    deviceTables[dispatchKey(*device)] = deviceTable;
    return VK_SUCCESS;
}

VKAPI_ATTR void VKAPI_CALL DestroyDevice(VkDevice device, const VkAllocationCallbacks* allocator) {
    if (device == VK_NULL_HANDLE) {
        return;
    }
    DeviceTable table{};
    // As with instances, an unknown or already destroyed device is ignored.
    if (!findTable(deviceTables, dispatchKey(device), table, true)) {
        return;
    }
    table.destroyDevice(device, allocator);
}

// Declared ahead so ownFunction can hand out its address.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name);

// The functions this layer takes part in, for both proc-address queries.
PFN_vkVoidFunction ownFunction(const char* name, bool instanceLevel) {
    // Device-level names are answered from both queries. Instance-level names are answered only
    // when instanceLevel is true. A null result tells the caller to forward the query.
    if (std::strcmp(name, "vkGetDeviceProcAddr") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(&GetDeviceProcAddr);
    }
    if (std::strcmp(name, "vkDestroyDevice") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(&DestroyDevice);
    }
    if (!instanceLevel) {
        return nullptr;
    }
    if (std::strcmp(name, "vkCreateInstance") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(&CreateInstance);
    }
    if (std::strcmp(name, "vkDestroyInstance") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(&DestroyInstance);
    }
    if (std::strcmp(name, "vkEnumerateDeviceExtensionProperties") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(&EnumerateDeviceExtensionProperties);
    }
    if (std::strcmp(name, "vkCreateDevice") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(&CreateDevice);
    }
    return nullptr;
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetDeviceProcAddr(VkDevice device, const char* name) {
    // These names are checked before the device lookup, so they resolve even for a null or unknown
    // device.
    if (PFN_vkVoidFunction own = ownFunction(name, false)) {
        return own;
    }
    DeviceTable table{};
    if (device == VK_NULL_HANDLE || !findTable(deviceTables, dispatchKey(device), table)) {
        return nullptr;
    }
    // Every other device function goes straight to the next layer, so this layer adds no cost to
    // those calls.
    return table.getDeviceProcAddr(device, name);
}

VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL GetInstanceProcAddr(VkInstance instance, const char* name) {
    // This name is not listed in ownFunction, so it is handled here, and it resolves even with a
    // null instance.
    if (std::strcmp(name, "vkGetInstanceProcAddr") == 0) {
        return reinterpret_cast<PFN_vkVoidFunction>(&GetInstanceProcAddr);
    }
    if (PFN_vkVoidFunction own = ownFunction(name, true)) {
        return own;
    }
    InstanceTable table{};
    // With a null instance only this layer's own functions resolve; every other name returns null.
    if (instance == VK_NULL_HANDLE || !findTable(instanceTables, dispatchKey(instance), table)) {
        return nullptr;
    }
    return table.getInstanceProcAddr(instance, name);
}

} // namespace

extern "C" {

// Exported under the names the loader looks up in the library, and they pass straight to the
// layer's functions.
VK_LAYER_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance instance,
                                                                               const char* name) {
    return GetInstanceProcAddr(instance, name);
}

VK_LAYER_EXPORT VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL vkGetDeviceProcAddr(VkDevice device,
                                                                             const char* name) {
    return GetDeviceProcAddr(device, name);
}

VK_LAYER_EXPORT VKAPI_ATTR VkResult VKAPI_CALL
vkNegotiateLoaderLayerInterfaceVersion(VkNegotiateLayerInterface* version) {
    // Rejects a missing structure or one of the wrong type.
    if (version == nullptr || version->sType != LAYER_NEGOTIATE_INTERFACE_STRUCT) {
        return VK_ERROR_INITIALIZATION_FAILED;
    }
    // Caps the version at 2, the interface whose fields are filled below. A loader asking for less
    // keeps its own value.
    if (version->loaderLayerInterfaceVersion > 2) {
        version->loaderLayerInterfaceVersion = 2;
    }
    version->pfnGetInstanceProcAddr = &GetInstanceProcAddr;
    version->pfnGetDeviceProcAddr = &GetDeviceProcAddr;
    // No physical-device functions are intercepted, so none is offered.
    version->pfnGetPhysicalDeviceProcAddr = nullptr;
    return VK_SUCCESS;
}

} // extern "C"
