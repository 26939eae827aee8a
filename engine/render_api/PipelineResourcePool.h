#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>
#include <vector>

namespace Vantor::RenderAPI {

class Device;

// The one descriptor pool and every set layout made from it. Pipeline layouts and sets made here are
// not remembered; their holders give them back.
class PipelineResourcePool {
public:
    // Room for `capacity` sets, `capacity` uniform buffers and `capacity` combined image samplers.
    PipelineResourcePool(Device* device, uint32_t capacity);
    ~PipelineResourcePool();

    PipelineResourcePool(const PipelineResourcePool&) = delete;
    PipelineResourcePool& operator=(const PipelineResourcePool&) = delete;

    VkDescriptorSetLayout createResourceSetLayout(const std::vector<VkDescriptorSetLayoutBinding>& bindings);
    // Set i is the i-th layout; every layout has the one 128-byte vertex-stage push-constant range.
    VkPipelineLayout createPipelineLayout(const std::vector<VkDescriptorSetLayout>& setLayouts);
    void destroyPipelineLayout(VkPipelineLayout layout);
    // Throws when the pool has no room left for the set.
    VkDescriptorSet createResourceSet(VkDescriptorSetLayout layout);
    void destroyResourceSet(VkDescriptorSet set);

    Device* device = nullptr;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    std::vector<VkDescriptorSetLayout> setLayouts;
};

} // namespace Vantor::RenderAPI
