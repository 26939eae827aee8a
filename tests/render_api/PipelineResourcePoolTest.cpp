/*
 * Checks how PipelineResourcePool handles descriptor set layouts, descriptor sets and pipeline
 * layouts, by defining vkCreatePipelineLayout, vkDestroyDescriptorSetLayout and
 * vkDestroyDescriptorPool in the test program. Each of these copies what it is given into a
 * file-level vector and then forwards the call to the driver. SetUp clears those vectors after the
 * base fixture has run, so each test sees only the calls its own pool makes. The tests cover
 * filling the pool to capacity and reusing a freed set, the content of a pipeline layout, and the
 * order of the destroy calls.
 */
#include "VulkanFixture.h"

#include "render_api/PipelineResourcePool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// vkCreatePipelineLayout and the two destroy calls of the pool's destructor are defined here, in the test
// program, so that what the pool asks for can be read back; each passes the call on to the driver.
namespace {

// The create info's arrays belong to the caller and need not outlive the call, so both are copied
// here.
struct RecordedLayout {
    std::vector<VkDescriptorSetLayout> setLayouts;
    std::vector<VkPushConstantRange> ranges;
};

// Shared by every test in this file; PipelineResourcePoolTest::SetUp empties it.
std::vector<RecordedLayout> pipelineLayouts;
std::vector<std::string> destroyCalls;

// Looks up the entry point through vkGetDeviceProcAddr rather than the exported name, which in
// this program resolves to the recording definitions below, so forwarding does not recurse.
template <typename F> F real(VkDevice device, const char* name) {
    return reinterpret_cast<F>(vkGetDeviceProcAddr(device, name));
}

// Joins a kind with the handle's numeric value, so layout and pool destroys can be checked as one
// ordered list of strings.
std::string named(const char* what, const void* handle) {
    return std::string(what) + " " + std::to_string(reinterpret_cast<uintptr_t>(handle));
}

} // namespace

VKAPI_ATTR VkResult VKAPI_CALL vkCreatePipelineLayout(VkDevice device, const VkPipelineLayoutCreateInfo* info,
                                                      const VkAllocationCallbacks* allocator,
                                                      VkPipelineLayout* layout) {
    pipelineLayouts.push_back(
        {std::vector<VkDescriptorSetLayout>(info->pSetLayouts, info->pSetLayouts + info->setLayoutCount),
         std::vector<VkPushConstantRange>(info->pPushConstantRanges,
                                          info->pPushConstantRanges + info->pushConstantRangeCount)});
    return real<PFN_vkCreatePipelineLayout>(device, "vkCreatePipelineLayout")(device, info, allocator,
                                                                              layout);
}

VKAPI_ATTR void VKAPI_CALL vkDestroyDescriptorSetLayout(VkDevice device, VkDescriptorSetLayout layout,
                                                        const VkAllocationCallbacks* allocator) {
    // Recorded before forwarding, so the call is seen even if the driver's destroy does not return
    // normally.
    destroyCalls.push_back(named("layout", layout));
    real<PFN_vkDestroyDescriptorSetLayout>(device, "vkDestroyDescriptorSetLayout")(device, layout, allocator);
}

VKAPI_ATTR void VKAPI_CALL vkDestroyDescriptorPool(VkDevice device, VkDescriptorPool pool,
                                                   const VkAllocationCallbacks* allocator) {
    destroyCalls.push_back(named("pool", pool));
    real<PFN_vkDestroyDescriptorPool>(device, "vkDestroyDescriptorPool")(device, pool, allocator);
}

namespace {

using namespace Vantor::RenderAPI;

// The application's two set layouts: the frame uniforms for every stage, a texture for the fragment stage.
const std::vector<VkDescriptorSetLayoutBinding> uniformBinding{
    {0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL, nullptr}};
const std::vector<VkDescriptorSetLayoutBinding> textureBinding{
    {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr}};

class PipelineResourcePoolTest : public VulkanTest {
protected:
    void SetUp() override {
        VulkanTest::SetUp();
        pipelineLayouts.clear();
        destroyCalls.clear();
    }
};

// A capacity of 32 is filled with alternating layouts, 16 sets of each. The last set is then freed
// and allocated again, which works only if freed sets go back to the pool; Vulkan allows freeing
// single sets only from a pool created with the free-descriptor-set flag.
TEST_F(PipelineResourcePoolTest, HoldsCapacitySetsOfBothLayoutsAndTakesFreedOnesBack) {
    PipelineResourcePool pool(vulkan->device, 32);
    const VkDescriptorSetLayout uniforms = pool.createResourceSetLayout(uniformBinding);
    const VkDescriptorSetLayout textures = pool.createResourceSetLayout(textureBinding);
    EXPECT_EQ(pool.setLayouts, (std::vector<VkDescriptorSetLayout>{uniforms, textures}));

    std::vector<VkDescriptorSet> sets;
    for (int i = 0; i < 32; ++i) {
        sets.push_back(pool.createResourceSet(i % 2 == 0 ? uniforms : textures));
        ASSERT_NE(sets.back(), VK_NULL_HANDLE) << "set " << i;
    }
    pool.destroyResourceSet(sets.back());
    sets.back() = pool.createResourceSet(textures);
    EXPECT_NE(sets.back(), VK_NULL_HANDLE);

    for (VkDescriptorSet set : sets) {
        pool.destroyResourceSet(set);
    }
}

TEST_F(PipelineResourcePoolTest, PipelineLayoutTakesTheSetsInOrderWithTheVertexPushRange) {
    PipelineResourcePool pool(vulkan->device, 4);
    const VkDescriptorSetLayout uniforms = pool.createResourceSetLayout(uniformBinding);
    const VkDescriptorSetLayout textures = pool.createResourceSetLayout(textureBinding);

    // The order of the list becomes the set numbers, so uniforms must be set 0 and textures set 1.
    const VkPipelineLayout layout = pool.createPipelineLayout({uniforms, textures});

    ASSERT_NE(layout, VK_NULL_HANDLE);
    ASSERT_EQ(pipelineLayouts.size(), 1u);
    EXPECT_EQ(pipelineLayouts[0].setLayouts, (std::vector<VkDescriptorSetLayout>{uniforms, textures}));
    ASSERT_EQ(pipelineLayouts[0].ranges.size(), 1u);
    EXPECT_EQ(pipelineLayouts[0].ranges[0].stageFlags, VkShaderStageFlags(VK_SHADER_STAGE_VERTEX_BIT));
    EXPECT_EQ(pipelineLayouts[0].ranges[0].offset, 0u);
    // 128 bytes covers the two 64-byte matrices that RenderCommand pushes, the model at offset 0
    // and the normal matrix at offset 64.
    EXPECT_EQ(pipelineLayouts[0].ranges[0].size, 128u);
    pool.destroyPipelineLayout(layout);
}

TEST_F(PipelineResourcePoolTest, DeletingThePoolDestroysEachLayoutOnceThenThePool) {
    auto pool = std::make_unique<PipelineResourcePool>(vulkan->device, 4);
    const VkDescriptorSetLayout first = pool->createResourceSetLayout(uniformBinding);
    const VkDescriptorSetLayout second = pool->createResourceSetLayout(textureBinding);
    // This set is never freed and no descriptor set free is expected, because destroying the pool
    // releases it.
    pool->createResourceSet(first); // left allocated: it goes with the pool
    const VkDescriptorPool handle = pool->descriptorPool;

    pool.reset();

    // Each set layout is destroyed once, in the order it was created, and the descriptor pool is
    // destroyed last.
    EXPECT_EQ(destroyCalls, (std::vector<std::string>{named("layout", first), named("layout", second),
                                                      named("pool", handle)}));
}

} // namespace
