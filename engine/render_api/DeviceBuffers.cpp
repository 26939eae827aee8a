/*
 * Manages buffers and command buffers on the logical device. createBuffer makes a buffer, binds
 * memory of a type chosen from its BufferType, and records the memory, size and flags in buffers,
 * where mapBuffer, copyBuffer, transferBuffer and destroyBuffer look them up by handle.
 * Host-visible staging buffers are filled with copyBuffer, then copied into device-local vertex or
 * index buffers with transferBuffer. transferBuffer records into a one-shot command buffer through
 * submitOneShot and waits for it to finish. Each command buffer's pool is kept in
 * commandBufferPools so that destroyCommandBuffer can free it.
 */
#include <cstring>
#include <stdexcept>

#include "render_api/Device.h"
#include "render_api/VulkanCheck.h"

namespace Vantor::RenderAPI {

namespace {

struct BufferKind {
    VkBufferUsageFlags usage;
    VkMemoryPropertyFlags properties;
};

// Vertex and Index buffers get device-local memory plus TRANSFER_DST, so only transferBuffer from
// a Staging buffer fills them. Staging and Uniform buffers get host-visible, coherent memory, so
// the host writes them directly. A value outside the enum falls past the switch and throws.
BufferKind bufferKind(BufferType type) {
    constexpr VkMemoryPropertyFlags hostMemory =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    switch (type) {
    case BufferType::Staging:
        return {VK_BUFFER_USAGE_TRANSFER_SRC_BIT, hostMemory};
    case BufferType::Vertex:
        return {VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT};
    case BufferType::Index:
        return {VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT};
    case BufferType::Uniform:
        return {VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, hostMemory};
    }
    throw std::invalid_argument("Unknown buffer type!");
}

} // namespace

uint32_t Device::findMemoryType(uint32_t typeBits, VkMemoryPropertyFlags wanted) const {
    // Bit i of typeBits allows memory type i, and the i < 32 bound keeps the shift defined.
    // Example: typeBits 0b0110 with wanted DEVICE_LOCAL skips type 0 and returns 1 if type 1 has
    // that flag, otherwise 2 if type 2 has it.
    for (uint32_t i = 0; i < memoryProperties.memoryTypeCount && i < 32; ++i) {
        if ((typeBits & (1u << i)) != 0 &&
            (memoryProperties.memoryTypes[i].propertyFlags & wanted) == wanted) {
            return i;
        }
    }
    return 0xFFFFFFFF;
}

VkBuffer Device::createBuffer(BufferType type, uint32_t count, uint64_t elementSize) {
    // Example: 3 vertices of 12 bytes give 36 bytes. bufferKind runs before the size check, so an
    // unknown type is reported ahead of a zero size.
    const VkDeviceSize size = static_cast<VkDeviceSize>(count) * elementSize;
    const BufferKind kind = bufferKind(type);
    // Vulkan does not accept an empty buffer.
    if (size == 0) {
        throw std::invalid_argument("Buffer size must not be zero!");
    }

    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = kind.usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    check(vkCreateBuffer(device, &info, nullptr, &buffer), "vkCreateBuffer");

    VkDeviceMemory memory = VK_NULL_HANDLE;
    // On any failure, the buffer and any allocated memory are released before the rethrow. memory
    // is still VK_NULL_HANDLE if allocation never happened, and vkFreeMemory accepts that.
    try {
        VkMemoryRequirements requirements{};
        vkGetBufferMemoryRequirements(device, buffer, &requirements);
        VkMemoryAllocateInfo allocation{};
        allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
        allocation.allocationSize = requirements.size;
        allocation.memoryTypeIndex = findMemoryType(requirements.memoryTypeBits, kind.properties);
        if (allocation.memoryTypeIndex == 0xFFFFFFFF) {
            throw std::runtime_error("No memory type fits the buffer!");
        }
        check(vkAllocateMemory(device, &allocation, nullptr, &memory), "vkAllocateMemory");
        check(vkBindBufferMemory(device, buffer, memory, 0), "vkBindBufferMemory");
    } catch (...) {
        vkFreeMemory(device, memory, nullptr);
        vkDestroyBuffer(device, buffer, nullptr);
        throw;
    }

    // Recorded only after success. Every other buffer method finds the buffer here, so they all
    // reject a handle missing from this map.
    buffers[buffer] = Buffer{memory, size, kind.usage, kind.properties};
    return buffer;
}

void* Device::mapBuffer(VkBuffer buffer) {
    // at throws std::out_of_range for a handle this Device did not make or has already destroyed.
    const Buffer& record = buffers.at(buffer);
    void* data = nullptr;
    // Maps the requested size from offset 0, not the allocation size.
    check(vkMapMemory(device, record.memory, 0, record.size, 0, &data), "vkMapMemory");
    return data;
}

void Device::unmapBuffer(VkBuffer buffer) {
    vkUnmapMemory(device, buffers.at(buffer).memory);
}

void Device::copyBuffer(VkBuffer buffer, void* data, uint64_t size) {
    const Buffer& record = buffers.at(buffer);
    // Only the first size bytes are written; a smaller copy leaves the rest of the buffer
    // untouched.
    if (record.size < size) {
        throw std::runtime_error("Source buffer size exceeds capacity of VK buffer!");
    }
    // Rejects memory that has neither host flag, which means Vertex and Index buffers; Staging and
    // Uniform buffers pass.
    if ((record.properties & (VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)) ==
        0) {
        throw std::runtime_error("This buffer cannot be mapped to host memory!");
    }
    if (data == nullptr && size > 0) {
        throw std::invalid_argument("No data to copy into the buffer!");
    }
    void* mapped = nullptr;
    check(vkMapMemory(device, record.memory, 0, record.size, 0, &mapped), "vkMapMemory");
    // Host-coherent memory: no flush needed.
    std::memcpy(mapped, data, size);
    vkUnmapMemory(device, record.memory);
}

void Device::transferBuffer(VkBuffer dst, VkBuffer src) {
    const Buffer& dstRecord = buffers.at(dst);
    const Buffer& srcRecord = buffers.at(src);
    // The sizes must match exactly, because one region copies the whole buffer from offset 0 to
    // offset 0.
    if (dstRecord.size != srcRecord.size) {
        throw std::invalid_argument("Destination and source buffer size differ!");
    }
    // Together with the next check, this accepts only a Staging source and a Vertex or Index
    // destination.
    if ((dstRecord.usage & VK_BUFFER_USAGE_TRANSFER_DST_BIT) == 0) {
        throw std::invalid_argument("This buffer is not a valid destination for an upload!");
    }
    if ((srcRecord.usage & VK_BUFFER_USAGE_TRANSFER_SRC_BIT) == 0) {
        throw std::invalid_argument("The buffer provided is not a valid source for an upload!");
    }
    VkBufferCopy region{};
    region.size = dstRecord.size;
    // Capturing by reference holds up because submitOneShot runs the lambda before it returns.
    submitOneShot(
        [&](VkCommandBuffer commandBuffer) { vkCmdCopyBuffer(commandBuffer, src, dst, 1, &region); });
}

void Device::destroyBuffer(VkBuffer buffer) {
    // Looked up before anything is destroyed, so an unknown or already destroyed handle is never handed
    // to Vulkan.
    const auto found = buffers.find(buffer);
    if (found == buffers.end()) {
        throw std::out_of_range("unordered_map::at");
    }
    // The buffer is destroyed before its memory is freed, and only then is the record dropped.
    vkDestroyBuffer(device, buffer, nullptr);
    vkFreeMemory(device, found->second.memory, nullptr);
    buffers.erase(found);
}

VkCommandBuffer Device::createCommandBuffer(CommandPoolType poolType, CommandBufferType type) {
    VkCommandBufferAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    // Both pools are made on the graphics family with the same flags, so this choice only decides
    // which pool owns the buffer.
    info.commandPool = commandPools[poolType == CommandPoolType::Transfer ? 0 : 1];
    info.level = static_cast<VkCommandBufferLevel>(type);
    info.commandBufferCount = 1;
    VkCommandBuffer commandBuffer = VK_NULL_HANDLE;
    check(vkAllocateCommandBuffers(device, &info, &commandBuffer), "vkAllocateCommandBuffers");
    // Remembered so that destroyCommandBuffer can free the buffer to the right pool.
    commandBufferPools[commandBuffer] = info.commandPool;
    return commandBuffer;
}

void Device::destroyCommandBuffer(VkCommandBuffer commandBuffer) {
    VkCommandPool pool = commandBufferPools.at(commandBuffer);
    vkFreeCommandBuffers(device, pool, 1, &commandBuffer);
    commandBufferPools.erase(commandBuffer);
}

void Device::submitOneShot(const std::function<void(VkCommandBuffer)>& record) {
    // Allocated from the transfer pool but submitted to graphicsQueue; this works because that
    // pool belongs to the graphics family.
    VkCommandBuffer commandBuffer =
        createCommandBuffer(CommandPoolType::Transfer, CommandBufferType::Primary);
    try {
        VkCommandBufferBeginInfo begin{};
        begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        check(vkBeginCommandBuffer(commandBuffer, &begin), "vkBeginCommandBuffer");
        record(commandBuffer);
        check(vkEndCommandBuffer(commandBuffer), "vkEndCommandBuffer");

        VkSubmitInfo submit{};
        submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &commandBuffer;
        check(vkQueueSubmit(graphicsQueue, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit");
        // Waiting for the whole queue makes this call blocking, and it lets the command buffer be
        // freed at once.
        check(vkQueueWaitIdle(graphicsQueue), "vkQueueWaitIdle");
    } catch (...) {
        destroyCommandBuffer(commandBuffer);
        throw;
    }
    destroyCommandBuffer(commandBuffer);
}

} // namespace Vantor::RenderAPI
