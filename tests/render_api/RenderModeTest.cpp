/*
 * Checks how GraphicsPipelineState turns the three enum values of a RenderMode into Vulkan
 * fixed-function state. Each table test varies one mode, leaves the other two at 0, and compares
 * the resulting rasterization, depth or blend fields. The last row of each table casts in a larger
 * raw value and expects the same result as one of the listed rows. The final test checks that the
 * mode-independent part, including the sample count given to the constructor, is equal across
 * three mode combinations.
 */
#include "render_api/RenderMode.h"

#include <gtest/gtest.h>

namespace {

using namespace Vantor::RenderAPI;

// One row of the cull table: a raw enum value and the cull mode and winding it must produce.
struct CullCase {
    uint32_t value;
    VkCullModeFlags cull;
    VkFrontFace front;
};

struct DepthCase {
    uint32_t value;
    VkBool32 test;
    VkBool32 write;
};

struct BlendCase {
    uint32_t value;
    VkBool32 enable;
    VkBlendFactor src;
    VkBlendFactor dst;
    VkBlendOp op;
};

// Builds a RenderMode from raw integers through static_cast, so values with no enumerator can
// reach the constructor too.
RenderMode mode(uint32_t cull, uint32_t depth, uint32_t blend) {
    return RenderMode{static_cast<CullMode>(cull), static_cast<DepthMode>(depth),
                      static_cast<BlendMode>(blend)};
}

TEST(GraphicsPipelineState, CullModeTableIncludingUnknownValues) {
    // Value 7 yields the same as 1, back-face culling with counter-clockwise front faces; 2
    // differs from 1 only in the winding.
    const CullCase cases[] = {
        {0, VK_CULL_MODE_NONE, VK_FRONT_FACE_COUNTER_CLOCKWISE},
        {1, VK_CULL_MODE_BACK_BIT, VK_FRONT_FACE_COUNTER_CLOCKWISE},
        {2, VK_CULL_MODE_BACK_BIT, VK_FRONT_FACE_CLOCKWISE},
        {7, VK_CULL_MODE_BACK_BIT, VK_FRONT_FACE_COUNTER_CLOCKWISE},
    };
    for (const CullCase& c : cases) {
        // Tags any failure with the row's value, since all rows run inside one test.
        SCOPED_TRACE(c.value);
        const GraphicsPipelineState state(mode(c.value, 0, 0), VK_SAMPLE_COUNT_1_BIT);
        EXPECT_EQ(state.rasterization.cullMode, c.cull);
        EXPECT_EQ(state.rasterization.frontFace, c.front);
    }
}

TEST(GraphicsPipelineState, DepthModeTableIncludingUnknownValues) {
    // Value 5 behaves like 1, depth test on and writes off, and the compare op stays LESS in every
    // row.
    const DepthCase cases[] = {
        {0, VK_TRUE, VK_TRUE},
        {1, VK_TRUE, VK_FALSE},
        {2, VK_FALSE, VK_FALSE},
        {5, VK_TRUE, VK_FALSE},
    };
    for (const DepthCase& c : cases) {
        SCOPED_TRACE(c.value);
        const GraphicsPipelineState state(mode(0, c.value, 0), VK_SAMPLE_COUNT_1_BIT);
        EXPECT_EQ(state.depthStencil.depthTestEnable, c.test);
        EXPECT_EQ(state.depthStencil.depthWriteEnable, c.write);
        EXPECT_EQ(state.depthStencil.depthCompareOp, VK_COMPARE_OP_LESS);
    }
}

TEST(GraphicsPipelineState, BlendModeTableIncludingUnknownValues) {
    // Value 9 falls back to row 0, blending disabled, whereas in the cull and depth tables the
    // large value matches row 1.
    const BlendCase cases[] = {
        {0, VK_FALSE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD},
        {1, VK_TRUE, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_OP_ADD},
        {2, VK_TRUE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD},
        {3, VK_TRUE, VK_BLEND_FACTOR_DST_COLOR, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD},
        {4, VK_TRUE, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_MAX},
        {9, VK_FALSE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD},
    };
    for (const BlendCase& c : cases) {
        SCOPED_TRACE(c.value);
        const GraphicsPipelineState state(mode(0, 0, c.value), VK_SAMPLE_COUNT_1_BIT);
        const VkPipelineColorBlendAttachmentState& blend = state.blendAttachment;
        EXPECT_EQ(blend.blendEnable, c.enable);
        EXPECT_EQ(blend.srcColorBlendFactor, c.src);
        EXPECT_EQ(blend.dstColorBlendFactor, c.dst);
        EXPECT_EQ(blend.colorBlendOp, c.op);
        // Alpha is never blended in: zero/zero in every mode.
        EXPECT_EQ(blend.srcAlphaBlendFactor, VK_BLEND_FACTOR_ZERO);
        EXPECT_EQ(blend.dstAlphaBlendFactor, VK_BLEND_FACTOR_ZERO);
        EXPECT_EQ(blend.alphaBlendOp, VK_BLEND_OP_ADD);
    }
}

TEST(GraphicsPipelineState, FixedPartIsTheSameForEveryMode) {
    // Mixes listed and larger values for all three enums; none of them may change the fields
    // checked below.
    const RenderMode modes[] = {mode(0, 0, 0), mode(2, 1, 1), mode(7, 5, 9)};
    for (const RenderMode& renderMode : modes) {
        // Traces only the cull value, which differs in all three modes: 0, 2 and 7.
        SCOPED_TRACE(static_cast<uint32_t>(renderMode.cullMode));
        // Four samples rather than one, so a match on rasterizationSamples shows the constructor
        // argument is carried through.
        const GraphicsPipelineState state(renderMode, VK_SAMPLE_COUNT_4_BIT);
        EXPECT_EQ(state.inputAssembly.topology, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST);
        EXPECT_EQ(state.inputAssembly.primitiveRestartEnable, VK_FALSE);
        EXPECT_EQ(state.viewport.viewportCount, 1u);
        EXPECT_EQ(state.viewport.scissorCount, 1u);
        // Null viewport and scissor pointers go with the two dynamic states checked at the end:
        // both are supplied when recording.
        EXPECT_EQ(state.viewport.pViewports, nullptr);
        EXPECT_EQ(state.viewport.pScissors, nullptr);
        EXPECT_EQ(state.rasterization.polygonMode, VK_POLYGON_MODE_FILL);
        EXPECT_EQ(state.rasterization.lineWidth, 1.0f);
        EXPECT_EQ(state.rasterization.depthBiasEnable, VK_FALSE);
        EXPECT_EQ(state.multisample.rasterizationSamples, VK_SAMPLE_COUNT_4_BIT);
        EXPECT_EQ(state.multisample.sampleShadingEnable, VK_FALSE);
        EXPECT_EQ(state.multisample.minSampleShading, 1.0f);
        EXPECT_EQ(state.depthStencil.stencilTestEnable, VK_FALSE);
        EXPECT_EQ(state.depthStencil.depthBoundsTestEnable, VK_FALSE);
        // 0xF is the R, G, B and A write bits together.
        EXPECT_EQ(state.blendAttachment.colorWriteMask, 0xFu);
        EXPECT_EQ(state.colorBlend.logicOpEnable, VK_FALSE);
        ASSERT_EQ(state.colorBlend.attachmentCount, 1u);
        // pAttachments must point at this object's own blendAttachment member, not at some other
        // copy of it.
        EXPECT_EQ(state.colorBlend.pAttachments, &state.blendAttachment);
        for (float constant : state.colorBlend.blendConstants) {
            EXPECT_EQ(constant, 0.0f);
        }
        // ASSERT rather than EXPECT, because indexing entry 1 below needs at least two entries.
        ASSERT_EQ(state.dynamic.dynamicStateCount, 2u);
        EXPECT_EQ(state.dynamic.pDynamicStates[0], VK_DYNAMIC_STATE_VIEWPORT);
        EXPECT_EQ(state.dynamic.pDynamicStates[1], VK_DYNAMIC_STATE_SCISSOR);
    }
}

} // namespace
