/*
 * Records queued render commands into a command buffer. generate picks the work by the command's
 * type. Viewport and scissor commands set the dynamic state for slot 0. A draw goes through
 * recordDraw, which binds the material's pipeline, buffers and descriptor sets, pushes the model
 * and normal matrices, and issues the draw.
 */
#include "render_api/RenderCommand.h"

#include "render_api/PipelineResourceSet.h"

#include <glm/gtc/matrix_inverse.hpp>

namespace Vantor::RenderAPI {

namespace {

void recordDraw(const DrawCommand& draw, VkCommandBuffer commandBuffer) {
    const Material& material = draw.material;
    const Geometry& geometry = draw.geometry;

    vkCmdBindPipeline(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, material.pipeline);
    // Only the first vertex buffer is used, bound at binding 0, and only when it is set.
    if (geometry.vertexBuffers[0] != VK_NULL_HANDLE) {
        const VkDeviceSize offset = 0;
        vkCmdBindVertexBuffers(commandBuffer, 0, 1, &geometry.vertexBuffers[0], &offset);
    }
    vkCmdPushConstants(commandBuffer, material.layout, VK_SHADER_STAGE_VERTEX_BIT, 0, sizeof(glm::mat4),
                       &draw.model);
    // Set 0 is always the frame set; set 1 is bound only when the material has a resource set.
    vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, material.layout, 0, 1,
                            &material.frameSet, 0, nullptr);
    if (material.resourceSet != nullptr) {
        vkCmdBindDescriptorSets(commandBuffer, VK_PIPELINE_BIND_POINT_GRAPHICS, material.layout, 1, 1,
                                &material.resourceSet->descriptorSet, 0, nullptr);
    }

    // Computed here so that shaders get it ready-made; a singular model gives non-finite values, drawn as is.
    const glm::mat4 normalMatrix = glm::inverseTranspose(draw.model);
    // Goes at offset 64, right after the model matrix, which fills the 128-byte range of the
    // pipeline layout.
    vkCmdPushConstants(commandBuffer, material.layout, VK_SHADER_STAGE_VERTEX_BIT, sizeof(glm::mat4),
                       sizeof(glm::mat4), &normalMatrix);

    if (geometry.indexBuffer != VK_NULL_HANDLE) {
        vkCmdBindIndexBuffer(commandBuffer, geometry.indexBuffer, 0, VK_INDEX_TYPE_UINT32);
        vkCmdDrawIndexed(commandBuffer, geometry.indexCount, 1, 0, 0, 0);
    } else {
        // Without an index buffer, indexCount serves as the vertex count.
        vkCmdDraw(commandBuffer, geometry.indexCount, 1, 0, 0);
    }
}

} // namespace

void RenderCommand::generate(VkCommandBuffer commandBuffer) const {
    switch (type) {
    case RenderCommandType::Viewport:
        vkCmdSetViewport(commandBuffer, 0, 1, &viewport);
        break;
    case RenderCommandType::Scissor:
        vkCmdSetScissor(commandBuffer, 0, 1, &scissor);
        break;
    case RenderCommandType::Draw:
        recordDraw(draw, commandBuffer);
        break;
    }
}

} // namespace Vantor::RenderAPI
