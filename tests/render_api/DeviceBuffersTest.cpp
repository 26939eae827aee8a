/*
 * Tests the device's buffer and command-buffer bookkeeping. createBuffer records each buffer's
 * size, usage, memory properties and memory in the buffers map, keyed by handle. copyBuffer writes
 * host data into host-writable buffers, and transferBuffer copies a staging buffer into a
 * device-local one on the GPU. create/destroyCommandBuffer track each command buffer's pool in
 * commandBufferPools. Each test reads results back through the device's maps or mapBuffer, checks
 * the exception type and message of a refused request, and checks that the refusal left the maps
 * unchanged; readbacks of device-local buffers are skipped where that memory is not host-visible.
 */
#include <algorithm>
#include <cstring>
#include <functional>
#include <numeric>

#include "VulkanFixture.h"

using namespace Vantor::RenderAPI;

namespace {

// Fixture adding readback and probe helpers to VulkanTest; every helper goes through device(), so
// it sees the buffers the test created.
class DeviceBuffers : public VulkanTest {
protected:
    // The bytes of a buffer as the GPU left them. Device-local buffers are read through their memory,
    // which only works where that memory is also host-visible (as on a CPU device).
    std::vector<uint8_t> contents(VkBuffer buffer) {
        // at() throws std::out_of_range for a handle the device does not hold, so reading an
        // unknown buffer fails here before any mapping.
        const Buffer& record = device().buffers.at(buffer);
        std::vector<uint8_t> bytes(record.size);
        // Copies the whole recorded size, e.g. 96 bytes for a buffer made as 3 elements of 32; the
        // buffer is unmapped right after, so later map or copy calls start from an unmapped
        // buffer.
        std::memcpy(bytes.data(), device().mapBuffer(buffer), bytes.size());
        device().unmapBuffer(buffer);
        return bytes;
    }

    // Tells whether the memory type picked for DEVICE_LOCAL also carries HOST_VISIBLE, using a
    // throwaway 1 × 4-byte vertex buffer only to learn which memory types such a buffer may use.
    bool deviceLocalMemoryIsHostVisible() {
        VkBuffer probe = device().createBuffer(BufferType::Vertex, 1, 4);
        VkMemoryRequirements requirements{};
        vkGetBufferMemoryRequirements(device().device, probe, &requirements);
        // Only DEVICE_LOCAL is asked for, so the index is the type a device-local request lands
        // on; its flags decide whether contents() can read such buffers.
        const uint32_t type =
            device().findMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
        // The probe is destroyed before returning, so later counts of device().buffers see only
        // the test's own buffers.
        device().destroyBuffer(probe);
        return (device().memoryProperties.memoryTypes[type].propertyFlags &
                VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
    }

    // Bytes counting up from start and wrapping after 255, as they are uint8_t; pattern(16, 1)
    // gives 1 to 16 and pattern(96, 7) gives 7 to 102, so each byte's position shows in its value.
    static std::vector<uint8_t> pattern(size_t size, uint8_t start) {
        std::vector<uint8_t> bytes(size);
        std::iota(bytes.begin(), bytes.end(), start);
        return bytes;
    }
};

// Passes only when call throws an Error whose what() equals text; no throw adds a failure and the
// test goes on, while an exception of another type is not caught here and escapes to the test.
template <typename Error> void expectError(const std::function<void()>& call, const char* text) {
    try {
        call();
        ADD_FAILURE() << "expected: " << text;
    } catch (const Error& error) {
        EXPECT_STREQ(error.what(), text);
    }
}

} // namespace

// Each size is count times elementSize (10×4 = 40, 3×32 = 96, 6×4 = 24, 1×200 = 200); usage and
// properties are the Vulkan flag masks createBuffer must store for that type.
TEST_F(DeviceBuffers, EachTypeRecordsItsSizeUsageAndProperties) {
    const struct {
        BufferType type;
        uint32_t count;
        uint64_t elementSize;
        VkDeviceSize size;
        VkBufferUsageFlags usage;
        VkMemoryPropertyFlags properties;
    } cases[] = {
        {BufferType::Staging, 10, 4, 40, 0x1, 0x6},
        {BufferType::Vertex, 3, 32, 96, 0x82, 0x1},
        {BufferType::Index, 6, 4, 24, 0x42, 0x1},
        {BufferType::Uniform, 1, 200, 200, 0x10, 0x6},
    };
    for (const auto& c : cases) {
        VkBuffer buffer = device().createBuffer(c.type, c.count, c.elementSize);
        ASSERT_NE(buffer, VK_NULL_HANDLE);
        const Buffer& record = device().buffers.at(buffer);
        EXPECT_EQ(record.size, c.size);
        EXPECT_EQ(record.usage, c.usage);
        EXPECT_EQ(record.properties, c.properties);
        EXPECT_NE(record.memory, VK_NULL_HANDLE);
    }
    // One record per created buffer, as none is destroyed in the loop.
    EXPECT_EQ(device().buffers.size(), 4u);
}

TEST_F(DeviceBuffers, RequestsVulkanCannotTakeAreRefusedBeforeAnythingIsMade) {
    // A zero count gives a zero byte size and is refused; the second call casts in a value
    // createBuffer does not recognise as a type.
    expectError<std::invalid_argument>([&] { device().createBuffer(BufferType::Staging, 0, 16); },
                                       "Buffer size must not be zero!");
    expectError<std::invalid_argument>([&] { device().createBuffer(static_cast<BufferType>(7), 1, 16); },
                                       "Unknown buffer type!");
    // Neither refused call left a record behind.
    EXPECT_TRUE(device().buffers.empty());
}

TEST_F(DeviceBuffers, CopyFillsAHostVisibleBufferFromTheStart) {
    VkBuffer staging = device().createBuffer(BufferType::Staging, 1, 16);
    std::vector<uint8_t> full = pattern(16, 1);
    device().copyBuffer(staging, full.data(), full.size());
    EXPECT_EQ(contents(staging), full);

    // A shorter copy leaves the bytes beyond it as they were.
    std::vector<uint8_t> part(4, 0xAA);
    device().copyBuffer(staging, part.data(), part.size());
    std::vector<uint8_t> expected = full;
    // Only the first four bytes change: four 0xAA bytes followed by 5 to 16 from the first
    // pattern.
    std::fill_n(expected.begin(), 4, 0xAA);
    EXPECT_EQ(contents(staging), expected);

    VkBuffer uniform = device().createBuffer(BufferType::Uniform, 1, 8);
    std::vector<uint8_t> block = pattern(8, 100);
    device().copyBuffer(uniform, block.data(), block.size());
    EXPECT_EQ(contents(uniform), block);
}

// Every refused copy must leave the 0x11 bytes written first in place, checked once after all
// cases.
TEST_F(DeviceBuffers, CopyErrorsComeInOrderAndCopyNothing) {
    VkBuffer staging = device().createBuffer(BufferType::Staging, 1, 16);
    VkBuffer vertex = device().createBuffer(BufferType::Vertex, 1, 16);
    std::vector<uint8_t> initial(16, 0x11);
    device().copyBuffer(staging, initial.data(), initial.size());
    // 17 bytes, so a copy into the 16-byte buffers can exceed their capacity by one.
    std::vector<uint8_t> data(17, 0x22);

    const struct {
        VkBuffer buffer;
        uint64_t size;
        const char* error;
    } cases[] = {
        {staging, 17, "Source buffer size exceeds capacity of VK buffer!"},
        {vertex, 16, "This buffer cannot be mapped to host memory!"},
        // The size test comes first.
        {vertex, 17, "Source buffer size exceeds capacity of VK buffer!"},
    };
    for (const auto& c : cases) {
        // These cases raise std::runtime_error, while the null-data case below raises
        // std::invalid_argument.
        expectError<std::runtime_error>([&] { device().copyBuffer(c.buffer, data.data(), c.size); }, c.error);
    }
    expectError<std::invalid_argument>([&] { device().copyBuffer(staging, nullptr, 4); },
                                       "No data to copy into the buffer!");
    // None of the failed copies touched the staging buffer's bytes.
    EXPECT_EQ(contents(staging), initial);
}

// Uploads 96 bytes (3 elements of 32) through staging into a vertex buffer of the same size.
TEST_F(DeviceBuffers, TransferCopiesTheWholeSourceOnTheGpu) {
    const std::vector<uint8_t> vertices = pattern(96, 7);
    VkBuffer staging = device().createBuffer(BufferType::Staging, 3, 32);
    // copyBuffer takes a non-const pointer, hence the cast; it only reads from it here.
    device().copyBuffer(staging, const_cast<uint8_t*>(vertices.data()), vertices.size());
    VkBuffer vertex = device().createBuffer(BufferType::Vertex, 3, 32);

    device().transferBuffer(vertex, staging);

    // The one-shot command buffer is back in its pool.
    EXPECT_TRUE(device().commandBufferPools.empty());
    // The staging buffer may go at once: the copy has finished.
    device().destroyBuffer(staging);
    // The transfer has already run and been checked; only the byte comparison needs host-readable
    // device-local memory.
    if (!deviceLocalMemoryIsHostVisible()) {
        GTEST_SKIP() << "device-local memory cannot be read back here";
    }
    EXPECT_EQ(contents(vertex), vertices);
}

TEST_F(DeviceBuffers, TransferIndicesAsTheRendererUploadsThem) {
    const std::vector<uint32_t> indices{0, 1, 2, 2, 3, 0};
    // 6 indices × 4 bytes = 24 bytes, matching the 6 × 4 staging and index buffers.
    const uint64_t bytes = indices.size() * 4;
    VkBuffer staging = device().createBuffer(BufferType::Staging, 6, 4);
    device().copyBuffer(staging, const_cast<uint32_t*>(indices.data()), bytes);
    VkBuffer index = device().createBuffer(BufferType::Index, 6, 4);
    device().transferBuffer(index, staging);
    device().destroyBuffer(staging);
    if (!deviceLocalMemoryIsHostVisible()) {
        GTEST_SKIP() << "device-local memory cannot be read back here";
    }
    // Compared as raw bytes because contents() returns the buffer's bytes, laid out as the host
    // stores the uint32_t values.
    std::vector<uint8_t> expected(bytes);
    std::memcpy(expected.data(), indices.data(), bytes);
    EXPECT_EQ(contents(index), expected);
}

TEST_F(DeviceBuffers, TransferRefusesMismatchedBuffersBeforeRecordingAnything) {
    VkBuffer vertex96 = device().createBuffer(BufferType::Vertex, 3, 32);
    VkBuffer vertex96b = device().createBuffer(BufferType::Vertex, 3, 32);
    VkBuffer staging96 = device().createBuffer(BufferType::Staging, 3, 32);
    VkBuffer staging64 = device().createBuffer(BufferType::Staging, 2, 32);
    VkBuffer staging96b = device().createBuffer(BufferType::Staging, 3, 32);

    const struct {
        VkBuffer dst, src;
        const char* error;
    } cases[] = {
        {vertex96, staging64, "Destination and source buffer size differ!"},
        {staging96, staging96b, "This buffer is not a valid destination for an upload!"},
        {vertex96, vertex96b, "The buffer provided is not a valid source for an upload!"},
    };
    // Case one fails on size (96 against 64) although the types fit; cases two and three have
    // equal sizes, so they reach the destination check (staging is refused) and the source check
    // (vertex is refused).
    for (const auto& c : cases) {
        expectError<std::invalid_argument>([&] { device().transferBuffer(c.dst, c.src); }, c.error);
    }
    // No refused transfer left a one-shot command buffer allocated.
    EXPECT_TRUE(device().commandBufferPools.empty());
}

// A null handle and a destroyed one must both fail the map lookup in every buffer operation,
// leaving the held buffer untouched.
TEST_F(DeviceBuffers, UnknownHandlesRaiseOutOfRangeAndChangeNothing) {
    VkBuffer held = device().createBuffer(BufferType::Staging, 1, 16);
    VkBuffer gone = device().createBuffer(BufferType::Staging, 1, 16);
    device().destroyBuffer(gone);
    uint8_t byte = 0;

    const std::function<void(VkBuffer)> calls[] = {
        [&](VkBuffer b) { device().mapBuffer(b); },
        [&](VkBuffer b) { device().unmapBuffer(b); },
        [&](VkBuffer b) { device().copyBuffer(b, &byte, 1); },
        [&](VkBuffer b) { device().transferBuffer(b, held); },
        [&](VkBuffer b) { device().transferBuffer(held, b); },
        // A second destroy must not hand the stale handle to Vulkan again.
        [&](VkBuffer b) { device().destroyBuffer(b); },
    };
    // gone keeps the handle value createBuffer returned, but destroyBuffer erased its record.
    for (VkBuffer unknown : {VkBuffer{VK_NULL_HANDLE}, gone}) {
        for (const auto& call : calls) {
            // The message is the one std::unordered_map::at raises in the standard library in use,
            // so the lookup must be what fails.
            expectError<std::out_of_range>([&] { call(unknown); }, "unordered_map::at");
        }
    }
    // The loop neither added records nor removed held's.
    ASSERT_EQ(device().buffers.size(), 1u);
    EXPECT_EQ(device().buffers.count(held), 1u);
}

// Writes through the mapping and reads back after unmapping; the last byte differs so a copy that
// stopped short would show.
TEST_F(DeviceBuffers, MappedBufferStaysMappedUntilUnmapped) {
    VkBuffer uniform = device().createBuffer(BufferType::Uniform, 1, 64);
    auto* mapped = static_cast<uint8_t*>(device().mapBuffer(uniform));
    ASSERT_NE(mapped, nullptr);
    std::memset(mapped, 0x5A, 64);
    mapped[63] = 0x01;
    device().unmapBuffer(uniform);
    std::vector<uint8_t> expected(64, 0x5A);
    expected[63] = 0x01;
    // contents() maps the buffer anew, so this also checks that mapping again after an unmap
    // works.
    EXPECT_EQ(contents(uniform), expected);
}

TEST_F(DeviceBuffers, DestroyReleasesTheBufferAndItsRecord) {
    VkBuffer first = device().createBuffer(BufferType::Index, 4, 4);
    VkBuffer second = device().createBuffer(BufferType::Uniform, 1, 16);
    device().destroyBuffer(first);
    EXPECT_EQ(device().buffers.count(first), 0u);
    EXPECT_EQ(device().buffers.count(second), 1u);
}

// poolIndex is the slot in commandPools the buffer must come from: Transfer gives 0, Render gives
// 1, and a value outside the known types (5) also lands in slot 1.
TEST_F(DeviceBuffers, CommandBuffersComeFromThePoolOfTheirTypeAndGoBackToIt) {
    const struct {
        CommandPoolType pool;
        CommandBufferType level;
        size_t poolIndex;
    } cases[] = {
        {CommandPoolType::Transfer, CommandBufferType::Primary, 0},
        {CommandPoolType::Render, CommandBufferType::Primary, 1},
        {CommandPoolType::Render, CommandBufferType::Secondary, 1},
        {static_cast<CommandPoolType>(5), CommandBufferType::Secondary, 1},
    };
    std::vector<VkCommandBuffer> made;
    for (const auto& c : cases) {
        VkCommandBuffer commandBuffer = device().createCommandBuffer(c.pool, c.level);
        ASSERT_NE(commandBuffer, VK_NULL_HANDLE);
        // commandBufferPools maps each command buffer to the pool it came from;
        // destroyCommandBuffer looks it up there.
        EXPECT_EQ(device().commandBufferPools.at(commandBuffer), device().commandPools[c.poolIndex]);
        made.push_back(commandBuffer);
    }

    // A secondary buffer really is one: it can be recorded and run from a primary one.
    VkCommandBuffer primary = made[1];
    // made[1] is a primary and made[2] a secondary, both from the Render pool.
    VkCommandBuffer secondary = made[2];
    VkCommandBufferInheritanceInfo inheritance{};
    inheritance.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_INHERITANCE_INFO;
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.pInheritanceInfo = &inheritance;
    // A secondary buffer is begun with inheritance info, left empty here as no render pass is
    // involved.
    ASSERT_EQ(vkBeginCommandBuffer(secondary, &begin), VK_SUCCESS);
    ASSERT_EQ(vkEndCommandBuffer(secondary), VK_SUCCESS);
    begin.pInheritanceInfo = nullptr;
    ASSERT_EQ(vkBeginCommandBuffer(primary, &begin), VK_SUCCESS);
    // Valid only if made[2] was really allocated at secondary level.
    vkCmdExecuteCommands(primary, 1, &secondary);
    ASSERT_EQ(vkEndCommandBuffer(primary), VK_SUCCESS);

    for (VkCommandBuffer commandBuffer : made) {
        device().destroyCommandBuffer(commandBuffer);
    }
    EXPECT_TRUE(device().commandBufferPools.empty());
    // A second destroy fails on the lookup instead of freeing the buffer twice.
    expectError<std::out_of_range>([&] { device().destroyCommandBuffer(made[0]); }, "unordered_map::at");
}
