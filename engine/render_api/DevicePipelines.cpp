/*
 * Creates and destroys shader modules and graphics pipelines on the device, and keeps each one in
 * a registry. Shader modules live in shaderModules under numeric ids handed out by createShader.
 * createGraphicsPipeline looks those ids up, so a shader must exist before any pipeline that names
 * it is built. Every pipeline built is also appended to pipelines, and destroyGraphicsPipeline
 * removes it from there again.
 */
#include "render_api/Device.h"
#include "render_api/RenderMode.h"
#include "render_api/VertexInputDesc.h"
#include "render_api/VulkanCheck.h"

#include <algorithm>
#include <stdexcept>

namespace Vantor::RenderAPI {

uint32_t Device::createShader(const std::vector<uint32_t>& code) {
    // Vulkan does not accept a module without code.
    if (code.empty()) {
        throw std::invalid_argument("A shader module needs at least one word of SPIR-V code!");
    }
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan takes the size in bytes, so 100 SPIR-V words give 400.
    info.codeSize = code.size() * sizeof(uint32_t);
    info.pCode = code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    check(vkCreateShaderModule(device, &info, nullptr, &module), "vkCreateShaderModule");

    // Ids come from a counter that only grows, so the id of a destroyed shader is never handed out
    // again; a creation that fails in check leaves the counter unchanged.
    const uint32_t id = nextShaderId;
    shaderModules[id] = module;
    nextShaderId = id + 1;
    return id;
}

void Device::destroyShader(uint32_t id) {
    // at() throws std::out_of_range for an unknown id before anything is destroyed.
    vkDestroyShaderModule(device, shaderModules.at(id), nullptr);
    shaderModules.erase(id);
}

VkPipeline Device::createGraphicsPipeline(const std::map<VkShaderStageFlagBits, uint32_t>& stages,
                                          const VertexInputDesc& vertexInput, VkPipelineLayout layout,
                                          VkRenderPass renderPass, const RenderMode& renderMode,
                                          VkSampleCountFlagBits samples) {
    // The map's key order puts the vertex stage first.
    std::vector<VkPipelineShaderStageCreateInfo> stageInfos;
    for (const auto& [stage, id] : stages) {
        VkPipelineShaderStageCreateInfo info{};
        info.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        info.stage = stage;
        // An unknown shader id throws std::out_of_range here, before any Vulkan object is made.
        info.module = shaderModules.at(id);
        info.pName = "main";
        stageInfos.push_back(info);
    }
    const VkPipelineVertexInputStateCreateInfo vertexInputState = vertexInput.getPipelineVertexInputState();
    // The state must outlive the create call, because info keeps pointers into its members.
    const GraphicsPipelineState state(renderMode, samples);

    VkGraphicsPipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    info.stageCount = static_cast<uint32_t>(stageInfos.size());
    info.pStages = stageInfos.data();
    info.pVertexInputState = &vertexInputState;
    info.pInputAssemblyState = &state.inputAssembly;
    info.pViewportState = &state.viewport;
    info.pRasterizationState = &state.rasterization;
    info.pMultisampleState = &state.multisample;
    info.pDepthStencilState = &state.depthStencil;
    info.pColorBlendState = &state.colorBlend;
    info.pDynamicState = &state.dynamic;
    info.layout = layout;
    info.renderPass = renderPass;
    // Pipelines are always built for the first subpass of the given render pass.
    info.subpass = 0;
    info.basePipelineHandle = VK_NULL_HANDLE;
    info.basePipelineIndex = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    check(vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline),
          "vkCreateGraphicsPipelines");

    pipelines.push_back(pipeline);
    return pipeline;
}

void Device::destroyGraphicsPipeline(VkPipeline pipeline) {
    vkDestroyPipeline(device, pipeline, nullptr);
    // Drops every entry equal to the handle, so a handle listed twice leaves no entry behind.
    pipelines.erase(std::remove(pipelines.begin(), pipelines.end(), pipeline), pipelines.end());
}

} // namespace Vantor::RenderAPI
