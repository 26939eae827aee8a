#pragma once

#include <vulkan/vulkan.h>

namespace Vantor::RenderAPI {

// The name of a result as Vulkan spells it ("VK_ERROR_DEVICE_LOST"), or its number.
const char* resultName(VkResult result);

// Set-up calls go through this: a failing result becomes an exception naming the call and the result,
// as in "vkCreateDevice failed: VK_ERROR_EXTENSION_NOT_PRESENT".
void check(VkResult result, const char* call);

} // namespace Vantor::RenderAPI
