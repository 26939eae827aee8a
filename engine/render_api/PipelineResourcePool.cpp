/*
 * Owns the descriptor pool that resource sets are allocated from, along with the set layouts it
 * creates. Set layouts are recorded here and destroyed with the pool. Pipeline layouts and sets
 * are returned to the caller, who gives them back through the matching destroy call. Destroying
 * the pool frees every set still allocated from it.
 */
#include "render_api/PipelineResourcePool.h"

#include "render_api/Device.h"
#include "render_api/VulkanCheck.h"

#include <array>

namespace Vantor::RenderAPI {

namespace {
// Room for the two matrices every draw pushes: the model matrix and its normal matrix.
constexpr uint32_t pushConstantSize = 128;
} // namespace

PipelineResourcePool::PipelineResourcePool(Device* owner, uint32_t capacity) : device(owner) {
    const std::array<VkDescriptorPoolSize, 2> sizes{{
        {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, capacity},
        {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, capacity},
    }};
    VkDescriptorPoolCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Without this flag sets could not be freed one at a time, as destroyResourceSet does.
    info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    info.maxSets = capacity;
    info.poolSizeCount = static_cast<uint32_t>(sizes.size());
    info.pPoolSizes = sizes.data();
    check(vkCreateDescriptorPool(device->device, &info, nullptr, &descriptorPool), "vkCreateDescriptorPool");
}

PipelineResourcePool::~PipelineResourcePool() {
    for (VkDescriptorSetLayout layout : setLayouts) {
        vkDestroyDescriptorSetLayout(device->device, layout, nullptr);
    }
    vkDestroyDescriptorPool(device->device, descriptorPool, nullptr);
}

VkDescriptorSetLayout
PipelineResourcePool::createResourceSetLayout(const std::vector<VkDescriptorSetLayoutBinding>& bindings) {
    VkDescriptorSetLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    info.bindingCount = static_cast<uint32_t>(bindings.size());
    info.pBindings = bindings.data();
    VkDescriptorSetLayout layout = VK_NULL_HANDLE;
    check(vkCreateDescriptorSetLayout(device->device, &info, nullptr, &layout),
          "vkCreateDescriptorSetLayout");
    // Recorded only so the destructor can destroy it; a layout cannot be destroyed any earlier.
    setLayouts.push_back(layout);
    return layout;
}

VkPipelineLayout
PipelineResourcePool::createPipelineLayout(const std::vector<VkDescriptorSetLayout>& layouts) {
    // 128 bytes hold two 4x4 float matrices of 64 bytes each: recordDraw pushes the model matrix
    // at offset 0 and the normal matrix at offset 64, both for the vertex stage only.
    const VkPushConstantRange range{VK_SHADER_STAGE_VERTEX_BIT, 0, pushConstantSize};
    VkPipelineLayoutCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = static_cast<uint32_t>(layouts.size());
    info.pSetLayouts = layouts.data();
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &range;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    check(vkCreatePipelineLayout(device->device, &info, nullptr, &layout), "vkCreatePipelineLayout");
    return layout;
}

void PipelineResourcePool::destroyPipelineLayout(VkPipelineLayout layout) {
    vkDestroyPipelineLayout(device->device, layout, nullptr);
}

VkDescriptorSet PipelineResourcePool::createResourceSet(VkDescriptorSetLayout layout) {
    VkDescriptorSetAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    info.descriptorPool = descriptorPool;
    info.descriptorSetCount = 1;
    info.pSetLayouts = &layout;
    VkDescriptorSet set = VK_NULL_HANDLE;
    check(vkAllocateDescriptorSets(device->device, &info, &set), "vkAllocateDescriptorSets");
    return set;
}

void PipelineResourcePool::destroyResourceSet(VkDescriptorSet set) {
    // A null set is ignored, so a holder whose set was never allocated can still call this.
    if (set != VK_NULL_HANDLE) {
        vkFreeDescriptorSets(device->device, descriptorPool, 1, &set);
    }
}

} // namespace Vantor::RenderAPI
