#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

namespace Vantor::RenderAPI {

// What a buffer is for; each value fixes its usage and the memory properties asked for.
enum class BufferType : uint32_t {
    Staging = 0,
    Vertex = 1,
    Index = 2,
    Uniform = 3,
};

// The device's record of one buffer it made.
struct Buffer {
    VkDeviceMemory memory = VK_NULL_HANDLE;
    // As asked for, not the possibly larger allocation size.
    VkDeviceSize size = 0;
    VkBufferUsageFlags usage = 0;
    // As asked for, not the flags of the memory type chosen.
    VkMemoryPropertyFlags properties = 0;
};

enum class CommandPoolType : uint32_t {
    Render = 0,
    Transfer = 1,
};

// Passed unchanged as the Vulkan command buffer level.
enum class CommandBufferType : uint32_t {
    Primary = 0,
    Secondary = 1,
};

} // namespace Vantor::RenderAPI
