/*
 * Turns a RenderMode's three selectors into Vulkan fixed-function pipeline state. Three helpers
 * each fill one part (culling, depth enables, colour blending), and GraphicsPipelineState's
 * constructor sets everything else to fixed values: triangle lists, filled polygons, a LESS depth
 * compare, one colour attachment and dynamic viewport and scissor. Selector values outside their
 * enumerations take each helper's default branch.
 */
#include "render_api/RenderMode.h"

namespace Vantor::RenderAPI {

namespace {

// Out-of-range values take the default branch and so cull back faces with counter-clockwise front
// faces, like BackCounterClockwise.
void setCulling(VkPipelineRasterizationStateCreateInfo& info, CullMode mode) {
    switch (mode) {
    case CullMode::None:
        info.cullMode = VK_CULL_MODE_NONE;
        info.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        break;
    case CullMode::BackClockwise:
        info.cullMode = VK_CULL_MODE_BACK_BIT;
        info.frontFace = VK_FRONT_FACE_CLOCKWISE;
        break;
    case CullMode::BackCounterClockwise:
    default:
        info.cullMode = VK_CULL_MODE_BACK_BIT;
        info.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
        break;
    }
}

// Sets only the two enable flags; the compare op and the other depth fields are set by the
// constructor.
void setDepth(VkPipelineDepthStencilStateCreateInfo& info, DepthMode mode) {
    // Unknown values test without writing, like TestOnly.
    info.depthTestEnable = mode != DepthMode::Off ? VK_TRUE : VK_FALSE;
    info.depthWriteEnable = mode == DepthMode::TestAndWrite ? VK_TRUE : VK_FALSE;
}

// Blending is switched on first and only the Opaque/default branch turns it off, so an
// out-of-range value draws opaque. For Max the factors are set to one, though the MAX op ignores
// them.
void setBlending(VkPipelineColorBlendAttachmentState& state, BlendMode mode) {
    // Alpha factors stay zero/zero in every mode, so blended draws write alpha 0.
    state.srcAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    state.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
    state.alphaBlendOp = VK_BLEND_OP_ADD;
    state.colorBlendOp = VK_BLEND_OP_ADD;
    state.blendEnable = VK_TRUE;
    switch (mode) {
    case BlendMode::Alpha:
        state.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        state.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        break;
    case BlendMode::Additive:
        state.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        state.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        break;
    // The result is src times dst; e.g. a source of 0.5 over a stored 0.8 gives 0.4.
    case BlendMode::Multiply:
        state.srcColorBlendFactor = VK_BLEND_FACTOR_DST_COLOR;
        state.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
        break;
    case BlendMode::Max:
        state.srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
        state.dstColorBlendFactor = VK_BLEND_FACTOR_ONE;
        state.colorBlendOp = VK_BLEND_OP_MAX;
        break;
    case BlendMode::Opaque:
    default:
        state.blendEnable = VK_FALSE;
        state.srcColorBlendFactor = VK_BLEND_FACTOR_ZERO;
        state.dstColorBlendFactor = VK_BLEND_FACTOR_ZERO;
        break;
    }
}

} // namespace

// The sample count goes straight into the multisample state and has to match the attachments of
// the render pass the pipeline is used with.
GraphicsPipelineState::GraphicsPipelineState(const RenderMode& renderMode, VkSampleCountFlagBits samples) {
    inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    inputAssembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    inputAssembly.primitiveRestartEnable = VK_FALSE;

    // Viewport and scissor are dynamic: counts only.
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    rasterization.depthClampEnable = VK_FALSE;
    rasterization.rasterizerDiscardEnable = VK_FALSE;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    setCulling(rasterization, renderMode.cullMode);
    rasterization.depthBiasEnable = VK_FALSE;
    rasterization.lineWidth = 1.0f;

    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = samples;
    multisample.sampleShadingEnable = VK_FALSE;
    multisample.minSampleShading = 1.0f;
    multisample.alphaToCoverageEnable = VK_FALSE;
    multisample.alphaToOneEnable = VK_FALSE;

    depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    setDepth(depthStencil, renderMode.depthMode);
    // With LESS, a fragment at exactly the stored depth fails, so of two coplanar draws the first
    // one stays.
    depthStencil.depthCompareOp = VK_COMPARE_OP_LESS;
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.stencilTestEnable = VK_FALSE;

    setBlending(blendAttachment, renderMode.blendMode);
    // All four channels are written in every blend mode, Opaque included.
    blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                     VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

    colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colorBlend.logicOpEnable = VK_FALSE;
    colorBlend.attachmentCount = 1;
    colorBlend.pAttachments = &blendAttachment;

    // With these dynamic, every draw needs a viewport and scissor recorded earlier in its command
    // buffer.
    dynamicStates = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    dynamic.dynamicStateCount = static_cast<uint32_t>(dynamicStates.size());
    dynamic.pDynamicStates = dynamicStates.data();
}

} // namespace Vantor::RenderAPI
