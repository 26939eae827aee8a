/*
 * Collects vertex bindings and attributes in the order they are appended and turns them into a
 * pipeline's vertex-input state.
 */
#include "render_api/VertexInputDesc.h"

namespace Vantor::RenderAPI {

void VertexInputDesc::addBinding(const VkVertexInputBindingDescription& binding) {
    bindings.push_back(binding);
}

void VertexInputDesc::addAttributes(const std::vector<VkVertexInputAttributeDescription>& newAttributes) {
    // Appends after any attributes already held; duplicates are kept.
    attributes.insert(attributes.end(), newAttributes.begin(), newAttributes.end());
}

VkPipelineVertexInputStateCreateInfo VertexInputDesc::getPipelineVertexInputState() const {
    VkPipelineVertexInputStateCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    info.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    // An empty list gives a count of zero, and Vulkan then does not read the pointer.
    info.pVertexBindingDescriptions = bindings.data();
    info.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    info.pVertexAttributeDescriptions = attributes.data();
    return info;
}

} // namespace Vantor::RenderAPI
