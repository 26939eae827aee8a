#pragma once

#include <glm/glm.hpp>
#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <type_traits>

namespace Vantor::RenderAPI {

class Texture;
class PipelineResourceSet;

// The layout of every vertex buffer uploaded for imported meshes.
struct Vertex {
    glm::vec3 position;
    glm::vec3 normal;
    glm::vec2 uv;
};
static_assert(sizeof(Vertex) == 32, "shaders read 32-byte vertices without gaps");

// One uploaded mesh. Only slot 0 of the vertex buffers is bound; a null index buffer draws
// `indexCount` vertices without indices.
struct Geometry {
    std::array<VkBuffer, 4> vertexBuffers{};
    VkBuffer indexBuffer = VK_NULL_HANDLE;
    uint32_t indexCount = 0;
};

// A built material. Copies in draw records own nothing: the renderer's material table owns the
// pipeline and the resource set, and the resource set owns the textures.
struct Material {
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    std::array<uint32_t, 8> shaderIds{};
    VkDescriptorSet frameSet = VK_NULL_HANDLE;
    std::array<Texture*, 8> textures{};
    PipelineResourceSet* resourceSet = nullptr;
};

struct DrawCommand {
    glm::mat4 model{1.0f};
    Geometry geometry{};
    Material material{};
};

enum class RenderCommandType : uint32_t {
    Viewport = 0,
    Scissor = 1,
    Draw = 2,
};

// One queued command; `type` says which member of the union is meaningful.
struct RenderCommand {
    RenderCommandType type = RenderCommandType::Draw;
    union {
        VkViewport viewport;
        VkRect2D scissor;
        DrawCommand draw{};
    };

    // Records into a command buffer that is recording inside the render pass. A draw pushes the model
    // matrix at offset 0 and its normal matrix at offset 64; a type outside the enumeration records nothing.
    void generate(VkCommandBuffer commandBuffer) const;
};
static_assert(std::is_trivially_copyable_v<RenderCommand>, "frames copy commands by value");

} // namespace Vantor::RenderAPI
