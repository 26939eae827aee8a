/*
 * Turns Vulkan result codes into readable failures. resultName maps a code to its spelled-out
 * name, and check throws a runtime_error built from the call's name and that result for anything
 * but VK_SUCCESS.
 */
#include "render_api/VulkanCheck.h"

#include <stdexcept>
#include <string>

namespace Vantor::RenderAPI {

const char* resultName(VkResult result) {
    switch (result) {
// Each use expands to a case label that returns the code's own identifier as a string, so the name
// cannot drift from the code.
#define VANTOR_RESULT(name)                                                                                  \
    case name:                                                                                               \
        return #name;
        VANTOR_RESULT(VK_SUCCESS)
        VANTOR_RESULT(VK_NOT_READY)
        VANTOR_RESULT(VK_TIMEOUT)
        VANTOR_RESULT(VK_EVENT_SET)
        VANTOR_RESULT(VK_EVENT_RESET)
        VANTOR_RESULT(VK_INCOMPLETE)
        VANTOR_RESULT(VK_ERROR_OUT_OF_HOST_MEMORY)
        VANTOR_RESULT(VK_ERROR_OUT_OF_DEVICE_MEMORY)
        VANTOR_RESULT(VK_ERROR_INITIALIZATION_FAILED)
        VANTOR_RESULT(VK_ERROR_DEVICE_LOST)
        VANTOR_RESULT(VK_ERROR_MEMORY_MAP_FAILED)
        VANTOR_RESULT(VK_ERROR_LAYER_NOT_PRESENT)
        VANTOR_RESULT(VK_ERROR_EXTENSION_NOT_PRESENT)
        VANTOR_RESULT(VK_ERROR_FEATURE_NOT_PRESENT)
        VANTOR_RESULT(VK_ERROR_INCOMPATIBLE_DRIVER)
        VANTOR_RESULT(VK_ERROR_TOO_MANY_OBJECTS)
        VANTOR_RESULT(VK_ERROR_FORMAT_NOT_SUPPORTED)
        VANTOR_RESULT(VK_ERROR_FRAGMENTED_POOL)
        VANTOR_RESULT(VK_ERROR_UNKNOWN)
        VANTOR_RESULT(VK_ERROR_OUT_OF_POOL_MEMORY)
        VANTOR_RESULT(VK_ERROR_INVALID_EXTERNAL_HANDLE)
        VANTOR_RESULT(VK_ERROR_FRAGMENTATION)
        VANTOR_RESULT(VK_ERROR_INVALID_OPAQUE_CAPTURE_ADDRESS)
        VANTOR_RESULT(VK_PIPELINE_COMPILE_REQUIRED)
        VANTOR_RESULT(VK_ERROR_SURFACE_LOST_KHR)
        VANTOR_RESULT(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)
        VANTOR_RESULT(VK_SUBOPTIMAL_KHR)
        VANTOR_RESULT(VK_ERROR_OUT_OF_DATE_KHR)
        VANTOR_RESULT(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR)
        VANTOR_RESULT(VK_ERROR_VALIDATION_FAILED_EXT)
        VANTOR_RESULT(VK_ERROR_INVALID_SHADER_NV)
#undef VANTOR_RESULT
    default:
        // A code outside the list yields null, and check then prints its number instead.
        return nullptr;
    }
}

void check(VkResult result, const char* call) {
    // Only VK_SUCCESS passes. Positive results such as VK_SUBOPTIMAL_KHR also throw, so callers
    // that accept them filter them out before calling this.
    if (result == VK_SUCCESS) {
        return;
    }
    const char* name = resultName(result);
    // A code without a name is printed as its signed integer value after "failed: ".
    throw std::runtime_error(
        std::string(call) +
        " failed: " + (name != nullptr ? std::string(name) : std::to_string(static_cast<int>(result))));
}

} // namespace Vantor::RenderAPI
