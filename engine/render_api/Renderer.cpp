/*
 * Keeps GPU resources in tables keyed by integer ids: materials (pipeline, two shaders, a texture
 * resource set), geometries (vertex and index buffers), and compiled shaders cached by source path
 * with reference counts. Each create function builds its parts in order and, if any step throws,
 * gives back what it made before rethrowing. Ids come from counters that only grow. draw queues
 * viewport, scissor and draw commands into list 0 of pass 0 of one of the two frames and submits
 * at once, while getFrame and drawFrame let a caller fill a frame itself. The destructor releases
 * every table entry, then the asset manager and the compiler handle.
 */
#include "render_api/Renderer.h"

#include "render_api/Device.h"
#include "render_api/Frame.h"
#include "render_api/PipelineResourceSet.h"
#include "render_api/RenderPass.h"
#include "render_api/ShaderIncluder.h"
#include "render_api/Swapchain.h"
#include "render_api/Texture.h"
#include "renderer/AssetManager.h"
#include "utils/Utilities.h"

#include <glm/gtc/matrix_transform.hpp>
#include <shaderc/shaderc.hpp>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>

namespace Vantor::RenderAPI {

namespace {

// Follows the size of Material::textures, so the limit checked in createMaterial changes with that
// array.
constexpr size_t maxTextures = std::tuple_size_v<decltype(Material::textures)>;

// A device-local buffer filled through a staging buffer that is gone again when this returns.
VkBuffer upload(Device& device, BufferType type, const void* data, uint32_t count, uint64_t elementSize) {
    VkBuffer staging = device.createBuffer(BufferType::Staging, count, elementSize);
    VkBuffer buffer = VK_NULL_HANDLE;
    try {
        // count * elementSize is computed in 64 bits because elementSize is uint64_t; e.g. 100000
        // vertices of 32 bytes give 3200000 bytes.
        device.copyBuffer(staging, const_cast<void*>(data), count * elementSize);
        buffer = device.createBuffer(type, count, elementSize);
        device.transferBuffer(buffer, staging);
    } catch (...) {
        if (buffer != VK_NULL_HANDLE) {
            device.destroyBuffer(buffer);
        }
        device.destroyBuffer(staging);
        throw;
    }
    device.destroyBuffer(staging);
    return buffer;
}

} // namespace

Renderer::Renderer(Device& device, Swapchain& swapchain, PipelineResourcePool* resourcePool,
                   std::array<Frame*, 2>& frames, const std::vector<Framebuffer*>& framebuffers)
    : device(&device), swapchain(&swapchain), frames(frames), framebuffers(framebuffers),
      graphicsQueue(device.graphicsQueue), resourcePool(resourcePool),
      assetManager(new Vantor::Renderer::AssetManager(device)),
      compilerKeepAlive(shaderc_compiler_initialize()) {}

// Geometries are released first, then materials, each giving back its shaders, pipeline and
// resource set; the asset manager and compiler handle go last.
Renderer::~Renderer() {
    for (const auto& [id, geometry] : geometries) {
        releaseGeometry(geometry);
    }
    for (const auto& [id, material] : materials) {
        releaseMaterial(material);
    }
    delete assetManager;
    shaderc_compiler_release(compilerKeepAlive);
}

uint32_t Renderer::createMaterial(const MaterialDesc& desc, VkPipelineLayout layout,
                                  const PipelineResourceSet& frameSet,
                                  VkDescriptorSetLayout textureSetLayout) {
    // Checked before anything is made, so nine textures throw without compiling a shader.
    if (desc.textures.size() > maxTextures) {
        throw std::invalid_argument("A material takes at most " + std::to_string(maxTextures) +
                                    " textures, " + std::to_string(desc.textures.size()) + " given!");
    }

    // Whatever fails below, what was made for this material so far is given back.
    const uint32_t vertexShader = createShader(desc.vertexShader, shaderc_vertex_shader);
    // Optional so the cleanup can tell whether the fragment shader was obtained and needs
    // releasing.
    std::optional<uint32_t> fragmentShader;
    std::vector<std::shared_ptr<PipelineResource>> resources;
    std::unique_ptr<PipelineResourceSet> resourceSet;
    Material material{};
    try {
        fragmentShader = createShader(desc.fragmentShader, shaderc_fragment_shader);
        for (size_t i = 0; i < desc.textures.size(); ++i) {
            // The shared pointer takes ownership of what the asset manager returns; the raw
            // pointer kept in the material is valid only while a share lives.
            std::shared_ptr<Texture> texture(assetManager->createTexture(desc.textures[i]));
            if (!texture) {
                throw std::runtime_error("Failed to load texture " + desc.textures[i] + "!");
            }
            material.textures[i] = texture.get();
            resources.push_back(std::move(texture));
        }
        // With no textures no set is made, resourceSet stays null and the material's resourceSet
        // is null, which releaseMaterial's delete handles.
        if (!resources.empty()) {
            resourceSet =
                std::make_unique<PipelineResourceSet>(*device, textureSetLayout, *resourcePool, resources);
            resourceSet->update();
            // Dropping the local shares leaves the set as their holder, so a later failure frees
            // the textures through the reset below.
            resources.clear();
        }
        // The pipeline is created against frame 0's first render pass; at() throws if that frame
        // has none.
        const VkRenderPass renderPass = frames[0]->renderPasses.at(0)->renderPass;
        const std::map<VkShaderStageFlagBits, uint32_t> stages{
            {VK_SHADER_STAGE_VERTEX_BIT, vertexShader}, {VK_SHADER_STAGE_FRAGMENT_BIT, *fragmentShader}};
        material.pipeline = device->createGraphicsPipeline(stages, desc.vertexInput, layout, renderPass,
                                                           desc.renderMode, swapchain->samples);
    } catch (...) {
        // Cleanup runs in reverse order of creation: the set and texture shares first, then the
        // fragment shader if it was obtained, then the vertex shader.
        resourceSet.reset();
        resources.clear();
        if (fragmentShader) {
            releaseShader(*fragmentShader);
        }
        releaseShader(vertexShader);
        throw;
    }

    material.layout = layout;
    material.shaderIds[0] = vertexShader;
    material.shaderIds[1] = *fragmentShader;
    material.frameSet = frameSet.descriptorSet;
    // Ownership of the set passes to the table entry, and releaseMaterial deletes it.
    material.resourceSet = resourceSet.release();

    // Ids are never reused, so after deletion an id stays unknown and at() throws for it.
    const uint32_t id = nextMaterialId++;
    materials[id] = material;
    return id;
}

void Renderer::deleteMaterial(uint32_t id) {
    // An unknown id throws from at() before anything is released; the entry is erased only after
    // its resources are gone.
    const Material material = materials.at(id);
    releaseMaterial(material);
    materials.erase(id);
}

void Renderer::releaseMaterial(const Material& material) {
    releaseShader(material.shaderIds[0]);
    releaseShader(material.shaderIds[1]);
    device->destroyGraphicsPipeline(material.pipeline);
    // The set holds the only lasting shares of the textures, so they go with it.
    delete material.resourceSet;
}

uint32_t Renderer::createGeometry(const std::vector<Vertex>& vertices, const std::vector<uint32_t>& indices) {
    // Vulkan has no zero-sized buffers.
    if (vertices.empty() || indices.empty()) {
        throw std::invalid_argument("A geometry needs at least one vertex and one index!");
    }
    Geometry geometry{};
    // If this upload throws nothing else has been made, so no cleanup is needed here.
    geometry.vertexBuffers[0] = upload(*device, BufferType::Vertex, vertices.data(),
                                       static_cast<uint32_t>(vertices.size()), sizeof(Vertex));
    try {
        geometry.indexBuffer = upload(*device, BufferType::Index, indices.data(),
                                      static_cast<uint32_t>(indices.size()), sizeof(uint32_t));
    } catch (...) {
        device->destroyBuffer(geometry.vertexBuffers[0]);
        throw;
    }
    geometry.indexCount = static_cast<uint32_t>(indices.size());

    const uint32_t id = nextGeometryId++;
    geometries[id] = geometry;
    return id;
}

// Returns a copy whose handles still belong to the table and are destroyed by deleteGeometry.
Geometry Renderer::getGeometry(uint32_t id) const {
    return geometries.at(id);
}

Material Renderer::getMaterial(uint32_t id) const {
    return materials.at(id);
}

void Renderer::deleteGeometry(uint32_t id) {
    releaseGeometry(geometries.at(id));
    geometries.erase(id);
}

// All four vertex slots are checked, though createGeometry fills only slot 0.
void Renderer::releaseGeometry(const Geometry& geometry) {
    for (VkBuffer buffer : geometry.vertexBuffers) {
        if (buffer != VK_NULL_HANDLE) {
            device->destroyBuffer(buffer);
        }
    }
    if (geometry.indexBuffer != VK_NULL_HANDLE) {
        device->destroyBuffer(geometry.indexBuffer);
    }
}

Frame* Renderer::getFrame() {
    // Shared by every renderer of the program.
    static uint32_t frameIndex = 0;
    // Advances before indexing, so the first call returns frames[1] and the next frames[0].
    frameIndex = (frameIndex + 1) % 2;
    return frames[frameIndex];
}

void Renderer::drawFrame(Frame& frame) {
    frame.draw(framebuffers, *swapchain, graphicsQueue);
}

void Renderer::waitForFramesToFinish() {
    frames[0]->waitUntilDrawn();
    frames[1]->waitUntilDrawn();
}

void Renderer::draw(uint32_t geometryId, uint32_t materialId) {
    // Its own frame counter and clock, shared by every renderer of the program.
    static uint32_t frameIndex = 0;

    const Geometry& geometry = geometries.at(geometryId);
    const Material& material = materials.at(materialId);
    // Viewport, scissor and aspect ratio come from the first swapchain image; e.g. 1920 by 1080
    // gives an aspect of about 1.78.
    const Image& target = swapchain->images.at(0);
    const uint32_t width = target.width;
    const uint32_t height = target.height;

    // Started by the first draw that gets this far: a refused draw leaves the clock alone.
    static const std::chrono::system_clock::time_point startTime = std::chrono::system_clock::now();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now() - startTime);
    // Seconds since the clock started as a float; e.g. 2500000000 ns gives 2.5.
    const float t = static_cast<float>(static_cast<double>(elapsed.count()) / 1e9);

    // The angle grows by 0.25 * 1.5707964, about 0.39 radians per second, around an axis tilted
    // slightly off +Y.
    const glm::mat4 model =
        glm::rotate(glm::mat4(1.0f), t * 0.25f * 1.5707964f, glm::normalize(glm::vec3(0.1f, 1.0f, 0.0f)));
    // The camera sits 500 units along -Z looking at the origin, well inside the near 0.1 and far
    // 1000 planes.
    const glm::mat4 view =
        glm::lookAtRH(glm::vec3(0.0f, 0.0f, -500.0f), glm::vec3(0.0f), glm::vec3(0.0f, 1.0f, 0.0f));
    // This view keeps OpenGL's clip depth of -1 to 1 whatever the engine's default is.
    glm::mat4 projection =
        glm::perspectiveRH_NO(glm::radians(60.0f), static_cast<float>(width) / height, 0.1f, 1000.0f);
    // Negating the Y scale flips the image vertically, since Vulkan's clip-space Y points down
    // where OpenGL's points up.
    projection[1][1] *= -1.0f;

    // frameIndex advances only after the submit returns, so a draw that throws leaves the next
    // draw on the same frame.
    Frame& frame = *frames[frameIndex];
    RenderCommand viewport{};
    viewport.type = RenderCommandType::Viewport;
    viewport.viewport =
        VkViewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    frame.add(0, 0, viewport);

    RenderCommand scissor{};
    scissor.type = RenderCommandType::Scissor;
    scissor.scissor = VkRect2D{{0, 0}, {width, height}};
    frame.add(0, 0, scissor);

    RenderCommand drawCommand{};
    drawCommand.type = RenderCommandType::Draw;
    // Projection, view and model are folded into one matrix, so the pushed model matrix carries
    // the whole clip transform.
    drawCommand.draw.model = projection * view * model;
    drawCommand.draw.geometry = geometry;
    drawCommand.draw.material = material;
    frame.add(0, 0, drawCommand);

    frame.draw(framebuffers, *swapchain, graphicsQueue);
    frameIndex = (frameIndex + 1) % 2;
}

uint32_t Renderer::createShader(const std::string& path, shaderc_shader_kind kind) {
    // The cache is keyed by path alone: a repeat request for the same file only adds a reference,
    // whatever kind is asked for.
    if (auto cached = shaders.find(path); cached != shaders.end()) {
        ++cached->second.refCount;
        return cached->second.shaderId;
    }

    std::string source;
    readFile(path, source);
    // The compiler reads the text only up to its first NUL.
    const size_t length = std::min(source.find('\0'), source.size());

    shaderc::Compiler compiler;
    shaderc::CompileOptions options;
    // A fresh includer for every compilation, whose bound on includes is then this compilation's alone.
    options.SetIncluder(std::make_unique<ShaderIncluder>("data/Shaders/"));
    const shaderc::SpvCompilationResult result =
        compiler.CompileGlslToSpv(source.data(), length, kind, "shader_src", "main", options);
    // The compiler's message goes to standard output before the throw, and nothing is added to the
    // cache.
    if (result.GetCompilationStatus() != shaderc_compilation_status_success) {
        std::cout << result.GetErrorMessage() << std::endl;
        throw std::runtime_error("Failed to compile shader " + path + "!");
    }
    // Whole words only: a trailing partial word is dropped.
    const std::vector<uint32_t> words(result.cbegin(), result.cend());
    if (words.empty()) {
        throw std::runtime_error("Failed to compile shader " + path + "!");
    }
    // The new entry starts with one reference, the one this caller now holds.
    const uint32_t id = device->createShader(words);
    shaders[path] = ShaderAsset{id, 1};
    return id;
}

// A linear search over the cache by id; an id not in the cache is ignored, so a release after the
// count reached zero does nothing.
void Renderer::releaseShader(uint32_t id) {
    const auto entry = std::find_if(shaders.begin(), shaders.end(),
                                    [id](const auto& item) { return item.second.shaderId == id; });
    if (entry == shaders.end()) {
        return;
    }
    if (--entry->second.refCount == 0) {
        device->destroyShader(id);
        shaders.erase(entry);
    }
}

} // namespace Vantor::RenderAPI
