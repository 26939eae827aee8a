/*
 * Checks PipelineResourceSet against a real device and pool, by defining vkUpdateDescriptorSets
 * and vkFreeDescriptorSets in the test program. Both record what they receive and forward to the
 * driver. Each test builds a set over a layout with two uniform-buffer bindings, 0 and 1, then
 * calls update or destroys the set. It then checks the writes that were recorded: their count,
 * which binding each targets, and which buffer each points at. It also checks which descriptor
 * sets were freed and that the shared resources are left alone.
 */
#include "VulkanFixture.h"

#include "render_api/PipelineResourcePool.h"
#include "render_api/PipelineResourceSet.h"
#include "render_api/UniformBuffer.h"

#include <gtest/gtest.h>

#include <glm/glm.hpp>

#include <memory>
#include <stdexcept>
#include <vector>

// vkUpdateDescriptorSets and vkFreeDescriptorSets are defined here, in the test program, so the writes and
// frees of a resource set can be read back; both pass the call on to the driver.
namespace {

// Only whether image info was given is kept. The buffer info is copied by value because the
// caller's array is gone once the call returns.
struct RecordedWrite {
    VkDescriptorSet set;
    uint32_t binding;
    VkDescriptorType type;
    uint32_t count;
    bool hasBufferInfo;
    VkDescriptorBufferInfo bufferInfo;
    bool hasImageInfo;
};

// Holds one inner vector per vkUpdateDescriptorSets call, so a call with zero writes still shows
// up as an empty entry.
std::vector<std::vector<RecordedWrite>> updates;
std::vector<VkDescriptorSet> freed;

template <typename F> F real(VkDevice device, const char* name) {
    return reinterpret_cast<F>(vkGetDeviceProcAddr(device, name));
}

} // namespace

VKAPI_ATTR void VKAPI_CALL vkUpdateDescriptorSets(VkDevice device, uint32_t writeCount,
                                                  const VkWriteDescriptorSet* writes, uint32_t copyCount,
                                                  const VkCopyDescriptorSet* copies) {
    // The entry is added before the loop, so a call with writeCount 0 is still counted.
    std::vector<RecordedWrite>& update = updates.emplace_back();
    for (uint32_t i = 0; i < writeCount; ++i) {
        const VkWriteDescriptorSet& w = writes[i];
        update.push_back(
            {w.dstSet, w.dstBinding, w.descriptorType, w.descriptorCount, w.pBufferInfo != nullptr,
             w.pBufferInfo != nullptr ? *w.pBufferInfo : VkDescriptorBufferInfo{}, w.pImageInfo != nullptr});
    }
    real<PFN_vkUpdateDescriptorSets>(device, "vkUpdateDescriptorSets")(device, writeCount, writes, copyCount,
                                                                       copies);
}

VKAPI_ATTR VkResult VKAPI_CALL vkFreeDescriptorSets(VkDevice device, VkDescriptorPool pool, uint32_t count,
                                                    const VkDescriptorSet* sets) {
    freed.insert(freed.end(), sets, sets + count);
    return real<PFN_vkFreeDescriptorSets>(device, "vkFreeDescriptorSets")(device, pool, count, sets);
}

namespace {

using namespace Vantor::RenderAPI;

// Only used as the payload type of UniformBuffer; its contents are never read back.
struct Uniforms {
    glm::mat4 viewProjection;
    glm::vec4 tint;
};

// A resource of neither kind that update must step over.
class UnknownResource : public PipelineResource {
public:
    UnknownResource()
        : PipelineResource(static_cast<PipelineResourceType>(7), nullptr, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) {
    }
};

class PipelineResourceSetTest : public VulkanTest {
protected:
    // The pool holds up to 8 sets. The uniform buffer is shared with every set built in a test, so
    // use_count can show who holds it.
    void SetUp() override {
        VulkanTest::SetUp();
        updates.clear();
        freed.clear();
        pool = std::make_unique<PipelineResourcePool>(vulkan->device, 8);
        twoUniforms = pool->createResourceSetLayout(
            {{0, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL, nullptr},
             {1, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1, VK_SHADER_STAGE_ALL, nullptr}});
        uniforms = std::make_shared<UniformBuffer<Uniforms>>(vulkan->device);
    }

    // The buffer is destroyed and the pool torn down before the base fixture's teardown runs;
    // resetting the pool releases any set a test left allocated.
    void TearDown() override {
        uniforms->destroy();
        pool.reset();
        VulkanTest::TearDown();
    }

    std::unique_ptr<PipelineResourcePool> pool;
    VkDescriptorSetLayout twoUniforms = VK_NULL_HANDLE;
    std::shared_ptr<UniformBuffer<Uniforms>> uniforms;
};

// Constructing the set allocates its descriptor set but writes nothing. update with no resources
// still makes exactly one call, with zero writes.
TEST_F(PipelineResourceSetTest, EmptySetIsUpdatedWithOneCallOfNoWrites) {
    PipelineResourceSet set(*vulkan->device, twoUniforms, *pool, {});
    ASSERT_NE(set.descriptorSet, VK_NULL_HANDLE);
    EXPECT_TRUE(updates.empty());

    set.update();

    ASSERT_EQ(updates.size(), 1u);
    EXPECT_TRUE(updates[0].empty());
}

TEST_F(PipelineResourceSetTest, UniformBufferIsWrittenWholeToItsBinding) {
    // Resource i goes to binding i, so the same buffer at positions 0 and 1 gives two writes, each
    // covering the whole buffer from offset 0.
    PipelineResourceSet set(*vulkan->device, twoUniforms, *pool, {uniforms, uniforms});
    set.update();

    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0].size(), 2u);
    for (uint32_t binding = 0; binding < 2; ++binding) {
        const RecordedWrite& write = updates[0][binding];
        EXPECT_EQ(write.set, set.descriptorSet);
        EXPECT_EQ(write.binding, binding);
        EXPECT_EQ(write.type, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
        EXPECT_EQ(write.count, 1u);
        ASSERT_TRUE(write.hasBufferInfo);
        EXPECT_FALSE(write.hasImageInfo);
        EXPECT_EQ(write.bufferInfo.buffer, uniforms->buffer);
        EXPECT_EQ(write.bufferInfo.offset, 0u);
        EXPECT_EQ(write.bufferInfo.range, VK_WHOLE_SIZE);
    }
}

// The unrecognised resource at position 0 is skipped, and the remaining write keeps binding 1. The
// binding follows the resource's position, not how many writes came before it.
TEST_F(PipelineResourceSetTest, ResourceOfNeitherKindLeavesItsBindingUnwritten) {
    PipelineResourceSet set(*vulkan->device, twoUniforms, *pool,
                            {std::make_shared<UnknownResource>(), uniforms});
    set.update();

    ASSERT_EQ(updates.size(), 1u);
    ASSERT_EQ(updates[0].size(), 1u);
    EXPECT_EQ(updates[0][0].binding, 1u);
}

// The null entry sits after a valid one, yet no update call is made at all. This shows every
// resource is checked before any write is sent.
TEST_F(PipelineResourceSetTest, MissingResourceIsRefusedBeforeAnythingIsWritten) {
    PipelineResourceSet set(*vulkan->device, twoUniforms, *pool, {uniforms, nullptr});
    EXPECT_THROW(set.update(), std::invalid_argument);
    EXPECT_TRUE(updates.empty());
}

// use_count 2 counts the fixture's pointer plus the copy held by the set.
TEST_F(PipelineResourceSetTest, DestroyingTheSetFreesItsOneDescriptorSetAndKeepsSharedResources) {
    auto set = std::make_unique<PipelineResourceSet>(
        *vulkan->device, twoUniforms, *pool, std::vector<std::shared_ptr<PipelineResource>>{uniforms});
    const VkDescriptorSet handle = set->descriptorSet;
    EXPECT_EQ(uniforms.use_count(), 2);

    // Destroying the set frees exactly its own descriptor set and drops its reference, while the
    // buffer it shared stays alive.
    set.reset();

    EXPECT_EQ(freed, std::vector<VkDescriptorSet>{handle});
    EXPECT_EQ(uniforms.use_count(), 1);
    EXPECT_NE(uniforms->buffer, VK_NULL_HANDLE);
}

} // namespace
