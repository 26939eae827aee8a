#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

namespace Vantor::RenderAPI {

class Device;

enum class PipelineResourceType : uint32_t {
    Buffer = 0,
    Image = 1,
};

// Something a resource set can bind. A `Buffer` resource is a PipelineBufferResource and an `Image`
// resource a Texture; the set writes each with its own `descriptorType`.
class PipelineResource {
public:
    virtual ~PipelineResource() = default;

    PipelineResourceType resourceType = PipelineResourceType::Buffer;
    Device* device = nullptr;
    VkDescriptorType descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;

protected:
    PipelineResource() = default;
    PipelineResource(PipelineResourceType type, Device* owner, VkDescriptorType descriptor)
        : resourceType(type), device(owner), descriptorType(descriptor) {}
    PipelineResource(const PipelineResource&) = default;
    PipelineResource& operator=(const PipelineResource&) = default;
};

class PipelineBufferResource : public PipelineResource {
public:
    ~PipelineBufferResource() override = default;

    virtual VkDescriptorBufferInfo getDescriptorInfo() const = 0;

protected:
    using PipelineResource::PipelineResource;
};

} // namespace Vantor::RenderAPI
