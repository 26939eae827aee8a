/*
 * Tests RenderCommand::generate with no device at all. Each vkCmd* function that generate can call
 * is defined in this program, and each appends a Call to a file-level list instead of recording
 * into a real command buffer. The handles passed in are distinct made-up values that are only
 * stored, never used. The tests check the viewport and scissor records, that a command of an
 * unhandled type records nothing, and the exact order of calls for three forms of draw. They also
 * check the normal matrix that is pushed at offset 64 for several model matrices.
 */
#include "render_api/RenderCommand.h"
#include "render_api/PipelineResourceSet.h"

#include <gtest/gtest.h>

#include <glm/gtc/matrix_transform.hpp>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

// The vkCmd* functions that RenderCommand::generate calls are defined here, so the program's own
// definitions take the place of the loader's: each call is recorded instead of reaching a driver.
namespace {

// args widens every kind of argument (handles, enums, counts, offsets) to uint64_t, so a call can
// be compared against one expected vector. matrix stays all zero unless a 64-byte push constant
// was recorded.
struct Call {
    std::string name;
    std::vector<uint64_t> args;
    glm::mat4 matrix{0.0f};
};

// Emptied by RenderCommandTest::SetUp before each test.
std::vector<Call> calls;

// Turns a handle pointer into an integer so it can sit in Call::args beside plain numbers.
uint64_t handle(const void* object) {
    return reinterpret_cast<uint64_t>(object);
}

// Makes a typed handle out of a plain integer; the recording functions only store it, so it never
// has to refer to a real object.
template <typename T> T* fakeHandle(uintptr_t value) {
    return reinterpret_cast<T*>(value);
}

} // namespace

VKAPI_ATTR void VKAPI_CALL vkCmdSetViewport(VkCommandBuffer, uint32_t first, uint32_t count,
                                            const VkViewport* v) {
    // The float fields are cast to integers, so a width of 800.0f is recorded as 800.
    calls.push_back(
        {"SetViewport",
         {first, count, uint64_t(v->x), uint64_t(v->y), uint64_t(v->width), uint64_t(v->height)}});
}

VKAPI_ATTR void VKAPI_CALL vkCmdSetScissor(VkCommandBuffer, uint32_t first, uint32_t count,
                                           const VkRect2D* r) {
    calls.push_back(
        {"SetScissor",
         {first, count, uint64_t(r->offset.x), uint64_t(r->offset.y), r->extent.width, r->extent.height}});
}

VKAPI_ATTR void VKAPI_CALL vkCmdBindPipeline(VkCommandBuffer, VkPipelineBindPoint point,
                                             VkPipeline pipeline) {
    calls.push_back({"BindPipeline", {uint64_t(point), handle(pipeline)}});
}

VKAPI_ATTR void VKAPI_CALL vkCmdBindVertexBuffers(VkCommandBuffer, uint32_t first, uint32_t count,
                                                  const VkBuffer* buffers, const VkDeviceSize* offsets) {
    // Only the first buffer and offset are kept; the expectations below assume a single buffer is
    // bound.
    calls.push_back({"BindVertexBuffers", {first, count, handle(buffers[0]), offsets[0]}});
}

VKAPI_ATTR void VKAPI_CALL vkCmdPushConstants(VkCommandBuffer, VkPipelineLayout layout,
                                              VkShaderStageFlags stages, uint32_t offset, uint32_t size,
                                              const void* values) {
    Call call{"PushConstants", {handle(layout), stages, offset, size}};
    // Only a push whose size matches one mat4 (64 bytes) is copied, which covers both the model
    // push and the normal-matrix push.
    if (size == sizeof(glm::mat4)) {
        std::memcpy(&call.matrix, values, size);
    }
    calls.push_back(call);
}

VKAPI_ATTR void VKAPI_CALL vkCmdBindDescriptorSets(VkCommandBuffer, VkPipelineBindPoint point,
                                                   VkPipelineLayout layout, uint32_t first, uint32_t count,
                                                   const VkDescriptorSet* sets, uint32_t dynamicCount,
                                                   const uint32_t*) {
    // Only the first descriptor set is kept, along with firstSet, which tells the frame set apart
    // from the texture set.
    calls.push_back({"BindDescriptorSets",
                     {uint64_t(point), handle(layout), first, count, handle(sets[0]), dynamicCount}});
}

VKAPI_ATTR void VKAPI_CALL vkCmdBindIndexBuffer(VkCommandBuffer, VkBuffer buffer, VkDeviceSize offset,
                                                VkIndexType type) {
    calls.push_back({"BindIndexBuffer", {handle(buffer), offset, uint64_t(type)}});
}

VKAPI_ATTR void VKAPI_CALL vkCmdDrawIndexed(VkCommandBuffer, uint32_t indexCount, uint32_t instances,
                                            uint32_t firstIndex, int32_t vertexOffset,
                                            uint32_t firstInstance) {
    calls.push_back(
        {"DrawIndexed", {indexCount, instances, firstIndex, uint64_t(vertexOffset), firstInstance}});
}

VKAPI_ATTR void VKAPI_CALL vkCmdDraw(VkCommandBuffer, uint32_t vertexCount, uint32_t instances,
                                     uint32_t firstVertex, uint32_t firstInstance) {
    calls.push_back({"Draw", {vertexCount, instances, firstVertex, firstInstance}});
}

namespace {

using namespace Vantor::RenderAPI;

// Each fake handle gets its own value, so any recorded argument can be traced back to the field it
// came from.
const auto commandBuffer = fakeHandle<VkCommandBuffer_T>(0x10);
const auto pipeline = fakeHandle<VkPipeline_T>(0x20);
const auto layout = fakeHandle<VkPipelineLayout_T>(0x30);
const auto frameSet = fakeHandle<VkDescriptorSet_T>(0x40);
const auto vertexBuffer = fakeHandle<VkBuffer_T>(0x50);
const auto indexBuffer = fakeHandle<VkBuffer_T>(0x60);
const auto textureSet = fakeHandle<VkDescriptorSet_T>(0x70);

class RenderCommandTest : public ::testing::Test {
protected:
    void SetUp() override { calls.clear(); }

    // Builds a draw with a pipeline, layout, frame set and 36 indices. Its buffers and resource
    // set stay at their defaults, which the first test shows are zero.
    static RenderCommand drawOf(const glm::mat4& model) {
        RenderCommand command;
        command.type = RenderCommandType::Draw;
        command.draw.model = model;
        command.draw.material.pipeline = pipeline;
        command.draw.material.layout = layout;
        command.draw.material.frameSet = frameSet;
        command.draw.geometry.indexCount = 36;
        return command;
    }

    // Reduces the recorded calls to their names, so a draw's sequence can be compared with
    // DrawCase::expected in one assertion.
    static std::vector<std::string> names() {
        std::vector<std::string> result;
        for (const Call& call : calls) {
            result.push_back(call.name);
        }
        return result;
    }
};

// The geometry and material are compared bytewise with value-initialised structs, so every field
// must default to zero or null.
TEST_F(RenderCommandTest, DefaultDrawCommandHasIdentityModelAndNothingElse) {
    const DrawCommand draw;
    EXPECT_EQ(draw.model, glm::mat4(1.0f));
    const Geometry zeroGeometry{};
    const Material zeroMaterial{};
    EXPECT_EQ(std::memcmp(&draw.geometry, &zeroGeometry, sizeof(Geometry)), 0);
    EXPECT_EQ(std::memcmp(&draw.material, &zeroMaterial, sizeof(Material)), 0);
}

// Each rectangle is recorded as firstViewport 0 and count 1, followed by its fields; the scissor
// offset (1, 2) shows the offsets are passed through unchanged.
TEST_F(RenderCommandTest, ViewportAndScissorRecordTheirRectangles) {
    RenderCommand viewport;
    viewport.type = RenderCommandType::Viewport;
    viewport.viewport = {0.0f, 0.0f, 800.0f, 600.0f, 0.0f, 1.0f};
    RenderCommand scissor;
    scissor.type = RenderCommandType::Scissor;
    scissor.scissor = {{1, 2}, {640, 480}};

    viewport.generate(commandBuffer);
    scissor.generate(commandBuffer);

    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].name, "SetViewport");
    EXPECT_EQ(calls[0].args, (std::vector<uint64_t>{0, 1, 0, 0, 800, 600}));
    EXPECT_EQ(calls[1].name, "SetScissor");
    EXPECT_EQ(calls[1].args, (std::vector<uint64_t>{0, 1, 1, 2, 640, 480}));
}

// The type is forced to a value generate does not handle, and the fields from drawOf are left in
// place. generate must then record nothing, even for a draw that would otherwise be complete.
TEST_F(RenderCommandTest, UnknownTypeRecordsNothing) {
    RenderCommand command = drawOf(glm::mat4(1.0f));
    command.type = static_cast<RenderCommandType>(5);
    command.generate(commandBuffer);
    EXPECT_TRUE(calls.empty());
}

// Says which optional parts of a draw are present, and the call names generate must produce for
// that combination.
struct DrawCase {
    const char* name;
    bool vertexBuffer;
    bool indexBuffer;
    bool resourceSet;
    std::vector<std::string> expected;
};

// Lets GoogleTest print a case by its name instead of dumping its bytes.
void PrintTo(const DrawCase& c, std::ostream* out) {
    *out << c.name;
}

class RenderCommandDrawTest : public RenderCommandTest, public ::testing::WithParamInterface<DrawCase> {};

TEST_P(RenderCommandDrawTest, RecordsTheDrawInOrder) {
    const DrawCase& c = GetParam();
    RenderCommand command = drawOf(glm::mat4(1.0f));
    PipelineResourceSet* set = nullptr;
    // Only descriptorSet is read, so raw storage stands in for a set from a pool.
    alignas(PipelineResourceSet) unsigned char storage[sizeof(PipelineResourceSet)] = {};
    if (c.resourceSet) {
        set = reinterpret_cast<PipelineResourceSet*>(storage);
        set->descriptorSet = textureSet;
    }
    command.draw.geometry.vertexBuffers[0] = c.vertexBuffer ? vertexBuffer : VK_NULL_HANDLE;
    command.draw.geometry.indexBuffer = c.indexBuffer ? indexBuffer : VK_NULL_HANDLE;
    command.draw.material.resourceSet = set;

    command.generate(commandBuffer);

    // For the indexed textured mesh the sequence is: bind pipeline, bind vertex buffer, push
    // model, bind frame set, bind texture set, push normal matrix, bind index buffer, indexed
    // draw. Each missing part drops its own call, and without an index buffer a plain Draw takes
    // the indexed draw's place.
    ASSERT_EQ(names(), c.expected);
    EXPECT_EQ(calls.front().args, (std::vector<uint64_t>{VK_PIPELINE_BIND_POINT_GRAPHICS, handle(pipeline)}));
    for (const Call& call : calls) {
        if (call.name == "BindVertexBuffers") {
            EXPECT_EQ(call.args, (std::vector<uint64_t>{0, 1, handle(vertexBuffer), 0}));
        } else if (call.name == "BindDescriptorSets") {
            // firstSet tells the two binds apart: 0 must carry the frame set, and any other value
            // the texture set.
            const uint64_t first = call.args[2];
            EXPECT_EQ(call.args,
                      (std::vector<uint64_t>{VK_PIPELINE_BIND_POINT_GRAPHICS, handle(layout), first, 1,
                                             handle(first == 0 ? frameSet : textureSet), 0}));
        } else if (call.name == "BindIndexBuffer") {
            EXPECT_EQ(call.args, (std::vector<uint64_t>{handle(indexBuffer), 0, VK_INDEX_TYPE_UINT32}));
        } else if (call.name == "DrawIndexed") {
            // Both forms of draw use drawOf's 36, as the index count or as the vertex count, with
            // one instance and every offset zero.
            EXPECT_EQ(call.args, (std::vector<uint64_t>{36, 1, 0, 0, 0}));
        } else if (call.name == "Draw") {
            EXPECT_EQ(call.args, (std::vector<uint64_t>{36, 1, 0, 0}));
        }
    }
    // The model push comes straight after BindPipeline, or one call later when a vertex buffer is
    // bound first. It is 64 bytes at offset 0 for the vertex stage.
    const Call& model = calls[c.vertexBuffer ? 2 : 1];
    EXPECT_EQ(model.args, (std::vector<uint64_t>{handle(layout), VK_SHADER_STAGE_VERTEX_BIT, 0, 64}));
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RenderCommandDrawTest,
    ::testing::Values(DrawCase{"IndexedTexturedMesh",
                               true,
                               true,
                               true,
                               {"BindPipeline", "BindVertexBuffers", "PushConstants", "BindDescriptorSets",
                                "BindDescriptorSets", "PushConstants", "BindIndexBuffer", "DrawIndexed"}},
                      DrawCase{"MeshWithoutIndices",
                               true,
                               false,
                               false,
                               {"BindPipeline", "BindVertexBuffers", "PushConstants", "BindDescriptorSets",
                                "PushConstants", "Draw"}},
                      DrawCase{
                          "FullScreenEffect",
                          false,
                          false,
                          false,
                          {"BindPipeline", "PushConstants", "BindDescriptorSets", "PushConstants", "Draw"}}),
    [](const ::testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// Pairs a model matrix with the inverse transpose that generate is expected to push as the normal
// matrix.
struct NormalCase {
    const char* name;
    glm::mat4 model;
    glm::mat4 expected;
};

void PrintTo(const NormalCase& c, std::ostream* out) {
    *out << c.name;
}

class RenderCommandNormalMatrixTest : public RenderCommandTest,
                                      public ::testing::WithParamInterface<NormalCase> {};

TEST_P(RenderCommandNormalMatrixTest, PushesInverseTransposeAtOffset64) {
    drawOf(GetParam().model).generate(commandBuffer);

    // With no vertex buffer and no resource set, the calls are BindPipeline, model push, frame set
    // bind and then the normal push, so index 3 is the normal push; at() throws if fewer calls
    // were made.
    const Call& normal = calls.at(3);
    ASSERT_EQ(normal.name, "PushConstants");
    EXPECT_EQ(normal.args, (std::vector<uint64_t>{handle(layout), VK_SHADER_STAGE_VERTEX_BIT, 64, 64}));
    for (int column = 0; column < 4; ++column) {
        for (int row = 0; row < 4; ++row) {
            // glm indexes column first, so [column][row] walks every element of the 4x4 matrix.
            EXPECT_NEAR(normal.matrix[column][row], GetParam().expected[column][row], 1e-6f)
                << "column " << column << ", row " << row;
        }
    }
}

// For a translation by (1, 2, 3), the inverse holds (-1, -2, -3) in column 3; transposing moves
// those values into row 3.
glm::mat4 translatedNormal() {
    // The translation moves into the bottom row: N[i][3] = -t[i].
    glm::mat4 n(1.0f);
    n[0][3] = -1.0f;
    n[1][3] = -2.0f;
    n[2][3] = -3.0f;
    return n;
}

// A uniform scale by 2 gives a diagonal of 0.5, since inverting a diagonal matrix inverts each
// entry and transposing leaves it unchanged; the identity maps to itself.
INSTANTIATE_TEST_SUITE_P(
    Models, RenderCommandNormalMatrixTest,
    ::testing::Values(NormalCase{"Identity", glm::mat4(1.0f), glm::mat4(1.0f)},
                      NormalCase{"UniformScale2", glm::scale(glm::mat4(1.0f), glm::vec3(2.0f)),
                                 glm::scale(glm::mat4(1.0f), glm::vec3(0.5f))},
                      NormalCase{"Translation", glm::translate(glm::mat4(1.0f), glm::vec3(1.0f, 2.0f, 3.0f)),
                                 translatedNormal()}),
    [](const ::testing::TestParamInfo<NormalCase>& info) { return std::string(info.param.name); });

} // namespace
