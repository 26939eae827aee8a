/*
 * Each test builds a UniformBuffer<Record> on the fixture's freshly created device, checks its
 * fields, its mapped memory or the device's buffers map, and calls destroy itself before the
 * fixture's teardown releases the device.
 */
#include "VulkanFixture.h"

#include "render_api/UniformBuffer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace Vantor::RenderAPI;

// Odd-sized, so a copy of the wrong length shows.
struct Record {
    // 43 floats make 172 bytes, so sizeof(Record) is 172.
    float values[43];
};

class UniformBufferTest : public VulkanTest {
protected:
};

TEST_F(UniformBufferTest, IsAMappedUniformBufferTheSizeOfOneRecord) {
    UniformBuffer<Record> uniforms(vulkan->device);

    EXPECT_EQ(uniforms.resourceType, PipelineResourceType::Buffer);
    EXPECT_EQ(uniforms.descriptorType, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER);
    EXPECT_EQ(uniforms.device, vulkan->device);
    EXPECT_NE(uniforms.mapped, nullptr);
    // at() throws when the handle is not in the device's buffers map, so an unregistered buffer
    // fails here.
    const Buffer& record = vulkan->device->buffers.at(uniforms.buffer);
    EXPECT_EQ(record.size, sizeof(Record));
    EXPECT_EQ(record.usage, VkBufferUsageFlags(VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT));
    const VkDescriptorBufferInfo info = uniforms.getDescriptorInfo();
    EXPECT_EQ(info.buffer, uniforms.buffer);
    EXPECT_EQ(info.offset, 0u);
    // The descriptor covers the whole buffer from offset 0, not a byte count.
    EXPECT_EQ(info.range, VK_WHOLE_SIZE);
    uniforms.destroy();
}

TEST_F(UniformBufferTest, LaterSetReplacesTheWholeRecord) {
    UniformBuffer<Record> uniforms(vulkan->device);
    Record first{};
    Record second{};
    // The two records differ in every element except index 1, where both hold 1.0f, so a short
    // copy of second over first leaves bytes that memcmp catches.
    for (int i = 0; i < 43; ++i) {
        first.values[i] = 1.0f;
        second.values[i] = float(i);
    }

    uniforms.set(first);
    uniforms.set(second);

    EXPECT_EQ(std::memcmp(uniforms.mapped, &second, sizeof(Record)), 0);
    uniforms.destroy();
}

TEST_F(UniformBufferTest, DestroyReleasesTheBufferOnce) {
    UniformBuffer<Record> uniforms(vulkan->device);
    const VkBuffer buffer = uniforms.buffer;

    // The second destroy and the set after it must both be harmless: no second release and no
    // write through a cleared pointer.
    uniforms.destroy();
    uniforms.destroy();
    uniforms.set(Record{});

    EXPECT_EQ(vulkan->device->buffers.count(buffer), 0u);
    EXPECT_EQ(uniforms.buffer, VK_NULL_HANDLE);
    EXPECT_EQ(uniforms.mapped, nullptr);
}

} // namespace
