/*
 * Tests shader and pipeline bookkeeping on a device set up by RenderStack. createShader turns
 * SPIR-V into a module stored in shaderModules under a counting id, and destroyShader removes one
 * by id. createGraphicsPipeline builds from shader ids and appends each pipeline to the pipelines
 * list, which destroyGraphicsPipeline removes from. The fixture compiles one vertex and one
 * fragment program per test and builds every pipeline against the stack's layout, render pass and
 * swapchain sample count.
 */
#include "RenderStack.h"

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

namespace {

using namespace Vantor::RenderAPI;

class DevicePipelines : public ::testing::Test {
protected:
    uint32_t vertexShader() { return stack.device->createShader(vertexCode); }
    uint32_t fragmentShader() { return stack.device->createShader(fragmentCode); }

    // Stages are passed fragment first; each id is looked up in shaderModules.
    VkPipeline pipeline(uint32_t vertex, uint32_t fragment, const RenderMode& mode) {
        return stack.device->createGraphicsPipeline(
            {{VK_SHADER_STAGE_FRAGMENT_BIT, fragment}, {VK_SHADER_STAGE_VERTEX_BIT, vertex}}, input,
            stack.pipelineLayout, stack.renderPass->renderPass, mode, stack.swapchain->samples);
    }

    TestSupport::RenderStack stack;
    const std::vector<uint32_t> vertexCode =
        TestSupport::RenderStack::spirv(TestSupport::RenderStack::vertexShaderSource, shaderc_vertex_shader);
    const std::vector<uint32_t> fragmentCode = TestSupport::RenderStack::spirv(
        TestSupport::RenderStack::fragmentShaderSource(1, 0, 0), shaderc_fragment_shader);
    const VertexInputDesc input = TestSupport::RenderStack::vertexInput();
};

// The id counter only grows: destroying id 1 frees its module, but the next shader gets 3, not 1.
TEST_F(DevicePipelines, ShaderIdsCountUpFromZeroAndAreNeverReused) {
    EXPECT_EQ(vertexShader(), 0u);
    EXPECT_EQ(vertexShader(), 1u);
    EXPECT_EQ(fragmentShader(), 2u);
    stack.device->destroyShader(1);
    EXPECT_EQ(fragmentShader(), 3u);

    std::vector<uint32_t> ids;
    for (const auto& [id, module] : stack.device->shaderModules) {
        EXPECT_NE(module, VK_NULL_HANDLE);
        ids.push_back(id);
    }
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<uint32_t>{0, 2, 3}));
}

TEST_F(DevicePipelines, DestroyingAnAbsentShaderRaisesAndKeepsTheTable) {
    const uint32_t kept = vertexShader();
    const uint32_t destroyed = vertexShader();
    stack.device->destroyShader(destroyed);

    // One id that existed and was destroyed, and one (7) never issued.
    for (uint32_t absent : {destroyed, 7u}) {
        SCOPED_TRACE(absent);
        try {
            stack.device->destroyShader(absent);
            FAIL() << "no exception";
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "unordered_map::at");
        }
        // The failed destroy removed nothing; only kept remains.
        ASSERT_EQ(stack.device->shaderModules.size(), 1u);
        EXPECT_EQ(stack.device->shaderModules.count(kept), 1u);
    }
}

TEST_F(DevicePipelines, EmptyCodeMakesNoModuleAndTakesNoId) {
    // Empty code is refused before an id is taken, so the next shader still gets 0.
    EXPECT_THROW(stack.device->createShader({}), std::invalid_argument);
    EXPECT_TRUE(stack.device->shaderModules.empty());
    EXPECT_EQ(vertexShader(), 0u);
}

TEST_F(DevicePipelines, PipelinesOfEveryModeAreListedAndOnlyTheDestroyedOneLeaves) {
    const uint32_t vertex = vertexShader();
    const uint32_t fragment = fragmentShader();
    // Unknown selector values build valid pipelines too.
    const RenderMode unusual{static_cast<CullMode>(7), static_cast<DepthMode>(5), static_cast<BlendMode>(9)};
    const VkPipeline first =
        pipeline(vertex, fragment, {CullMode::BackClockwise, DepthMode::TestOnly, BlendMode::Alpha});
    const VkPipeline second = pipeline(vertex, fragment, unusual);
    const VkPipeline third = pipeline(vertex, fragment, {CullMode::None, DepthMode::Off, BlendMode::Max});
    ASSERT_NE(first, VK_NULL_HANDLE);
    // The list keeps creation order.
    EXPECT_EQ(stack.device->pipelines, (std::vector<VkPipeline>{first, second, third}));

    // Only the destroyed pipeline leaves; the others keep their order.
    stack.device->destroyGraphicsPipeline(first);
    EXPECT_EQ(stack.device->pipelines, (std::vector<VkPipeline>{second, third}));
    // Not listed: the list keeps its entries and their order.
    stack.device->destroyGraphicsPipeline(VK_NULL_HANDLE);
    EXPECT_EQ(stack.device->pipelines, (std::vector<VkPipeline>{second, third}));
}

TEST_F(DevicePipelines, AbsentShaderInTheStagesRaisesAndListsNothing) {
    const uint32_t vertex = vertexShader();
    try {
        // 42 was never issued as a shader id, so the stage lookup fails.
        pipeline(vertex, 42, {});
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "unordered_map::at");
    }
    // The failed call appended no pipeline.
    EXPECT_TRUE(stack.device->pipelines.empty());
}

} // namespace
