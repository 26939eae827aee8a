#pragma once

#include "render_api/Device.h"
#include "render_api/PipelineResource.h"

#include <cstring>
#include <type_traits>

namespace Vantor::RenderAPI {

// A uniform buffer the size of one T, mapped for its whole life and written whole by `set`. The memory is
// host-coherent: a write is visible to the GPU at once, so keeping it from a frame the GPU still reads is
// the caller's affair.
template <typename T> class UniformBuffer : public PipelineBufferResource {
    static_assert(std::is_trivially_copyable_v<T>, "the record is copied byte for byte");

public:
    explicit UniformBuffer(Device* device)
        : PipelineBufferResource(PipelineResourceType::Buffer, device, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
        buffer = device->createBuffer(BufferType::Uniform, 1, sizeof(T));
        try {
            mapped = device->mapBuffer(buffer);
        } catch (...) {
            device->destroyBuffer(buffer);
            throw;
        }
    }
    ~UniformBuffer() override = default;

    UniformBuffer(const UniformBuffer&) = delete;
    UniformBuffer& operator=(const UniformBuffer&) = delete;

    VkDescriptorBufferInfo getDescriptorInfo() const override { return {buffer, 0, VK_WHOLE_SIZE}; }

    virtual void set(const T& value) {
        if (mapped != nullptr) {
            std::memcpy(mapped, &value, sizeof(T));
        }
    }

    // Unmaps and destroys the buffer; a second call does nothing.
    void destroy() {
        if (buffer == VK_NULL_HANDLE) {
            return;
        }
        device->unmapBuffer(buffer);
        device->destroyBuffer(buffer);
        buffer = VK_NULL_HANDLE;
        mapped = nullptr;
    }

    VkBuffer buffer = VK_NULL_HANDLE;
    void* mapped = nullptr;
};

} // namespace Vantor::RenderAPI
