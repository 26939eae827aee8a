/*
 * Holds one descriptor set allocated from a PipelineResourcePool, together with shared pointers to
 * the resources written into it. The set is allocated on construction and freed back to the pool
 * on destruction, so the pool must outlive it. update writes the current descriptors.
 */
#include "render_api/PipelineResourceSet.h"

#include "render_api/Device.h"
#include "render_api/PipelineResourcePool.h"
#include "render_api/Texture.h"

#include <map>
#include <stdexcept>
#include <string>

namespace Vantor::RenderAPI {

PipelineResourceSet::PipelineResourceSet(const Device& owner, VkDescriptorSetLayout layout,
                                         PipelineResourcePool& pool,
                                         const std::vector<std::shared_ptr<PipelineResource>>& boundResources)
    : device(&owner), setLayout(layout), resourcePool(&pool), resources(boundResources) {
    descriptorSet = resourcePool->createResourceSet(setLayout);
}

PipelineResourceSet::~PipelineResourceSet() {
    resourcePool->destroyResourceSet(descriptorSet);
}

void PipelineResourceSet::update() {
    // Map nodes stay put while the writes point at them.
    std::map<uint32_t, VkDescriptorBufferInfo> bufferInfos;
    std::map<uint32_t, VkDescriptorImageInfo> imageInfos;
    // All infos are gathered before any write, so a null entry throws before
    // vkUpdateDescriptorSets is reached.
    for (uint32_t i = 0; i < resources.size(); ++i) {
        const PipelineResource* resource = resources[i].get();
        if (resource == nullptr) {
            throw std::invalid_argument("Resource " + std::to_string(i) + " of the resource set is missing!");
        }
        switch (resource->resourceType) {
        case PipelineResourceType::Buffer:
            // The casts rely on resourceType matching the class: Buffer for a
            // PipelineBufferResource, Image for a Texture.
            bufferInfos[i] = static_cast<const PipelineBufferResource*>(resource)->getDescriptorInfo();
            break;
        case PipelineResourceType::Image:
            imageInfos[i] = static_cast<const Texture*>(resource)->getDescriptorInfo();
            break;
        }
    }

    std::vector<VkWriteDescriptorSet> writes;
    // Example: resources buffer, texture, buffer give buffer writes to bindings 0 and 2, then an
    // image write to binding 1. An empty list gives no writes at all.
    writes.reserve(bufferInfos.size() + imageInfos.size());
    auto write = [&](uint32_t binding) {
        VkWriteDescriptorSet& entry = writes.emplace_back();
        entry.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        entry.dstSet = descriptorSet;
        entry.dstBinding = binding;
        entry.dstArrayElement = 0;
        entry.descriptorCount = 1;
        // The descriptor type comes from the resource itself, so it has to match the type the set
        // layout declares for that binding.
        entry.descriptorType = resources[binding]->descriptorType;
        return &entry;
    };
    for (const auto& [binding, info] : bufferInfos) {
        write(binding)->pBufferInfo = &info;
    }
    for (const auto& [binding, info] : imageInfos) {
        write(binding)->pImageInfo = &info;
    }
    vkUpdateDescriptorSets(device->device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
}

} // namespace Vantor::RenderAPI
