#pragma once

#include <vulkan/vulkan.h>

#include <vector>

namespace Vantor::RenderAPI {

// The vertex bindings and attributes a material's pipeline is built with. Nothing is validated: what
// the application appends reaches the pipeline unchanged.
struct VertexInputDesc {
    std::vector<VkVertexInputBindingDescription> bindings;
    std::vector<VkVertexInputAttributeDescription> attributes;

    void addBinding(const VkVertexInputBindingDescription& binding);
    void addAttributes(const std::vector<VkVertexInputAttributeDescription>& newAttributes);

    // Points into the two lists: valid while this object lives and is not changed.
    VkPipelineVertexInputStateCreateInfo getPipelineVertexInputState() const;
};

} // namespace Vantor::RenderAPI
