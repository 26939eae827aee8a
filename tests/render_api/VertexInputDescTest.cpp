/*
 * Checks that VertexInputDesc turns the bindings and attributes it collects into pipeline vertex
 * input state, for an empty description and for one built by several adds.
 */
#include "render_api/VertexInputDesc.h"

#include <gtest/gtest.h>

namespace {

using Vantor::RenderAPI::VertexInputDesc;

TEST(VertexInputDesc, EmptyDescriptionGivesNoBindingsOrAttributes) {
    const VertexInputDesc desc;
    const VkPipelineVertexInputStateCreateInfo state = desc.getPipelineVertexInputState();
    EXPECT_EQ(state.sType, VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    EXPECT_EQ(state.pNext, nullptr);
    EXPECT_EQ(state.flags, 0u);
    EXPECT_EQ(state.vertexBindingDescriptionCount, 0u);
    EXPECT_EQ(state.vertexAttributeDescriptionCount, 0u);
}

TEST(VertexInputDesc, StatePointsAtEverythingAddedInCallOrder) {
    VertexInputDesc desc;
    desc.addBinding({0, 32, VK_VERTEX_INPUT_RATE_VERTEX});
    desc.addAttributes({{0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0}, {1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12}});
    // An empty list adds nothing, so the count stays 2 before the last add makes it 3.
    desc.addAttributes({});
    desc.addAttributes({{2, 0, VK_FORMAT_R32G32_SFLOAT, 24}});

    const VkPipelineVertexInputStateCreateInfo state = desc.getPipelineVertexInputState();
    ASSERT_EQ(state.vertexBindingDescriptionCount, 1u);
    // The state points into the desc's own vectors, so it is only valid while desc lives and no
    // later add reallocates them.
    EXPECT_EQ(state.pVertexBindingDescriptions, desc.bindings.data());
    EXPECT_EQ(state.pVertexBindingDescriptions[0].stride, 32u);
    ASSERT_EQ(state.vertexAttributeDescriptionCount, 3u);
    EXPECT_EQ(state.pVertexAttributeDescriptions, desc.attributes.data());
    // Locations 0, 1 and 2 in the order of the calls show that attributes are appended in call
    // order.
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(state.pVertexAttributeDescriptions[i].location, i);
    }
    EXPECT_EQ(state.pVertexAttributeDescriptions[2].offset, 24u);
}

} // namespace
