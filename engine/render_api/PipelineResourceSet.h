#pragma once

#include "render_api/PipelineResource.h"

#include <vulkan/vulkan.h>

#include <memory>
#include <vector>

namespace Vantor::RenderAPI {

class Device;
class PipelineResourcePool;

// One descriptor set and the resources bound into it: resource i is written to binding i.
class PipelineResourceSet {
public:
    // Allocates the set; nothing is written into it until `update`.
    PipelineResourceSet(const Device& device, VkDescriptorSetLayout setLayout,
                        PipelineResourcePool& resourcePool,
                        const std::vector<std::shared_ptr<PipelineResource>>& resources);
    ~PipelineResourceSet();

    PipelineResourceSet(const PipelineResourceSet&) = delete;
    PipelineResourceSet& operator=(const PipelineResourceSet&) = delete;

    // Writes every resource in one call, buffers first, then images. Throws std::invalid_argument,
    // writing nothing, when an entry holds no resource.
    void update();

    const Device* device = nullptr;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    PipelineResourcePool* resourcePool = nullptr;
    std::vector<std::shared_ptr<PipelineResource>> resources;
    VkDescriptorSet descriptorSet = VK_NULL_HANDLE;
};

} // namespace Vantor::RenderAPI
