#pragma once

#include "render_api/RenderCommand.h"
#include "render_api/RenderMode.h"
#include "render_api/VertexInputDesc.h"

#include <shaderc/shaderc.h>
#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace Vantor::Renderer {
class AssetManager;
}

namespace Vantor::RenderAPI {

class Device;
class Frame;
class Framebuffer;
class PipelineResourcePool;
class PipelineResourceSet;
class Swapchain;

// One compiled shader file in the renderer's cache.
struct ShaderAsset {
    uint32_t shaderId;
    uint32_t refCount;
};

struct MaterialDesc {
    std::string vertexShader;
    std::string fragmentShader;
    VertexInputDesc vertexInput;
    std::vector<std::string> textures; // texture i is bound at binding i of set 1; at most eight
    RenderMode renderMode;
};

// The application's front to the engine: material, geometry and shader tables, and the two frames in
// flight. Borrows the device, swapchain, pool, frames and framebuffers; owns what its tables hold.
class Renderer {
public:
    Renderer(Device& device, Swapchain& swapchain, PipelineResourcePool* resourcePool,
             std::array<Frame*, 2>& frames, const std::vector<Framebuffer*>& framebuffers);
    ~Renderer();

    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    uint32_t createMaterial(const MaterialDesc& desc, VkPipelineLayout layout,
                            const PipelineResourceSet& frameSet, VkDescriptorSetLayout textureSetLayout);
    void deleteMaterial(uint32_t id);
    uint32_t createGeometry(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices);
    Geometry getGeometry(uint32_t id) const;
    Material getMaterial(uint32_t id) const;
    void deleteGeometry(uint32_t id);

    Frame* getFrame();
    void drawFrame(Frame& frame);
    void waitForFramesToFinish();
    // Draws one object alone with a spinning transform, for trying out a material.
    void draw(uint32_t geometryId, uint32_t materialId);

    // Compiled shaders are shared by source path and counted; the last release destroys the module.
    uint32_t createShader(const std::string& path, shaderc_shader_kind kind);
    void releaseShader(uint32_t id);

    Device* device;
    Swapchain* swapchain;
    std::array<Frame*, 2> frames;
    std::vector<Framebuffer*> framebuffers;
    VkQueue graphicsQueue;
    PipelineResourcePool* resourcePool;
    Vantor::Renderer::AssetManager* assetManager;
    uint32_t nextMaterialId = 0;
    std::unordered_map<uint32_t, Material> materials;
    uint32_t nextGeometryId = 0;
    std::unordered_map<uint32_t, Geometry> geometries;
    std::unordered_map<std::string, ShaderAsset> shaders;
    // Unused for compiling: while one compiler lives, the compiler library stays initialised, and its
    // set-up and tear-down around every lone compiler cost far more than a compilation itself.
    shaderc_compiler_t compilerKeepAlive;

private:
    void releaseMaterial(const Material& material);
    void releaseGeometry(const Geometry& geometry);
};

} // namespace Vantor::RenderAPI
