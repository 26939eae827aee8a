/*
 * Reads an image's texels back to the host through the GPU. compileComputeShader turns GLSL into
 * SPIR-V with shaderc, and readImageTexels builds a host-visible storage buffer, a sampler, a
 * descriptor set, a pipeline layout and a compute pipeline, then records and submits one dispatch
 * whose single invocation copies every texel into the buffer. The queue is waited idle before the
 * buffer is mapped and copied into a vector of width x height packed words in row-major order.
 * Every made object is held in a Readback, so it is released in the destructor even when a check
 * throws partway through.
 */
#include "GpuReadback.h"

#include <cstring>
#include <stdexcept>

#include <shaderc/shaderc.hpp>

#include "render_api/VulkanCheck.h"

using Vantor::RenderAPI::check;
using Vantor::RenderAPI::Device;
using Vantor::RenderAPI::Image;

// Throws runtime_error carrying the compiler's message; otherwise returns the SPIR-V words.
std::vector<uint32_t> compileComputeShader(const std::string& source) {
    shaderc::Compiler compiler;
    shaderc::SpvCompilationResult result =
        compiler.CompileGlslToSpv(source, shaderc_glsl_compute_shader, "test.comp");
    if (result.GetCompilationStatus() != shaderc_compilation_status_success) {
        throw std::runtime_error(result.GetErrorMessage());
    }
    return {result.cbegin(), result.cend()};
}

namespace {

// One invocation walks all texels; packUnorm4x8 puts the first component in the lowest byte, and
// index y * width + x makes the output row-major.
const char* readTexelsSource = R"(#version 450
layout(local_size_x = 1) in;
layout(set = 0, binding = 0) uniform sampler2D image;
layout(set = 0, binding = 1) buffer Texels { uint texels[]; };
void main() {
    ivec2 size = textureSize(image, 0);
    for (int y = 0; y < size.y; ++y) {
        for (int x = 0; x < size.x; ++x) {
            texels[y * size.x + x] = packUnorm4x8(texelFetch(image, ivec2(x, y), 0));
        }
    }
}
)";

// Every object one readback makes, released in reverse order whatever happens.
struct Readback {
    explicit Readback(Device& device) : device(device) {}
    // Destroying a VK_NULL_HANDLE is a no-op in Vulkan, so objects never made are skipped, and
    // release runs in reverse creation order.
    ~Readback() {
        VkDevice d = device.device;
        vkDestroyPipeline(d, pipeline, nullptr);
        vkDestroyShaderModule(d, module, nullptr);
        vkDestroyPipelineLayout(d, layout, nullptr);
        vkDestroyDescriptorPool(d, pool, nullptr);
        vkDestroyDescriptorSetLayout(d, setLayout, nullptr);
        vkDestroySampler(d, sampler, nullptr);
        vkDestroyBuffer(d, buffer, nullptr);
        vkFreeMemory(d, memory, nullptr);
    }

    Device& device;
    VkBuffer buffer = VK_NULL_HANDLE;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkSampler sampler = VK_NULL_HANDLE;
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    VkDescriptorPool pool = VK_NULL_HANDLE;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkShaderModule module = VK_NULL_HANDLE;
    VkPipeline pipeline = VK_NULL_HANDLE;
};

} // namespace

std::vector<uint32_t> readImageTexels(Device& device, const Image& image) {
    VkDevice d = device.device;
    Readback r(device);
    // Widened to VkDeviceSize before multiplying, so large images cannot overflow 32 bits; 400 x
    // 300 gives 480000 bytes.
    const VkDeviceSize size = VkDeviceSize{image.width} * image.height * 4;

    // A storage buffer the host can read: the device's own buffer types have no storage use.
    VkBufferCreateInfo bufferInfo{};
    bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    bufferInfo.size = size;
    bufferInfo.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    check(vkCreateBuffer(d, &bufferInfo, nullptr, &r.buffer), "vkCreateBuffer");
    VkMemoryRequirements requirements{};
    vkGetBufferMemoryRequirements(d, r.buffer, &requirements);
    VkMemoryAllocateInfo allocation{};
    allocation.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    allocation.allocationSize = requirements.size;
    // Host-visible and coherent memory lets the host read the results after the barrier without a
    // flush or invalidate.
    allocation.memoryTypeIndex =
        device.findMemoryType(requirements.memoryTypeBits,
                              VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    check(vkAllocateMemory(d, &allocation, nullptr, &r.memory), "vkAllocateMemory");
    check(vkBindBufferMemory(d, r.buffer, r.memory, 0), "vkBindBufferMemory");

    // Zero-initialised fields give nearest filtering and no mipmaps; texelFetch reads exact texels
    // anyway.
    VkSamplerCreateInfo samplerInfo{};

    samplerInfo.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    samplerInfo.maxLod = 0.0f;
    check(vkCreateSampler(d, &samplerInfo, nullptr, &r.sampler), "vkCreateSampler");

    VkDescriptorSetLayoutBinding bindings[2]{};
    bindings[0] = {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    bindings[1] = {1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo setLayoutInfo{};
    setLayoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setLayoutInfo.bindingCount = 2;
    setLayoutInfo.pBindings = bindings;
    check(vkCreateDescriptorSetLayout(d, &setLayoutInfo, nullptr, &r.setLayout),
          "vkCreateDescriptorSetLayout");

    // Sized for exactly one set with one descriptor of each type.
    VkDescriptorPoolSize poolSizes[2] = {{VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1},
                                         {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1}};
    VkDescriptorPoolCreateInfo poolInfo{};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = 2;
    poolInfo.pPoolSizes = poolSizes;
    check(vkCreateDescriptorPool(d, &poolInfo, nullptr, &r.pool), "vkCreateDescriptorPool");
    VkDescriptorSetAllocateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    setInfo.descriptorPool = r.pool;
    setInfo.descriptorSetCount = 1;
    setInfo.pSetLayouts = &r.setLayout;
    // The set is not freed on its own; it goes with the pool.
    VkDescriptorSet set = VK_NULL_HANDLE;
    check(vkAllocateDescriptorSets(d, &setInfo, &set), "vkAllocateDescriptorSets");

    // The image must already be in shader-read-only layout, as this descriptor states.
    VkDescriptorImageInfo imageDescriptor{r.sampler, image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
    VkDescriptorBufferInfo bufferDescriptor{r.buffer, 0, size};
    VkWriteDescriptorSet writes[2]{};
    // Write i fills binding i with that binding's descriptor type.
    for (uint32_t i = 0; i < 2; ++i) {
        writes[i].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[i].dstSet = set;
        writes[i].dstBinding = i;
        writes[i].descriptorCount = 1;
        writes[i].descriptorType = bindings[i].descriptorType;
    }
    writes[0].pImageInfo = &imageDescriptor;
    writes[1].pBufferInfo = &bufferDescriptor;
    vkUpdateDescriptorSets(d, 2, writes, 0, nullptr);

    VkPipelineLayoutCreateInfo layoutInfo{};

    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &r.setLayout;
    check(vkCreatePipelineLayout(d, &layoutInfo, nullptr, &r.layout), "vkCreatePipelineLayout");

    const std::vector<uint32_t> code = compileComputeShader(readTexelsSource);
    VkShaderModuleCreateInfo moduleInfo{};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    moduleInfo.codeSize = code.size() * 4;
    moduleInfo.pCode = code.data();
    check(vkCreateShaderModule(d, &moduleInfo, nullptr, &r.module), "vkCreateShaderModule");
    VkComputePipelineCreateInfo pipelineInfo{};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = r.module;
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = r.layout;
    check(vkCreateComputePipelines(d, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &r.pipeline),
          "vkCreateComputePipelines");

    using Vantor::RenderAPI::CommandBufferType;
    using Vantor::RenderAPI::CommandPoolType;
    // The command buffer is taken from the device's Render pool and destroyed once the queue is
    // idle.
    VkCommandBuffer commands =
        device.createCommandBuffer(CommandPoolType::Render, CommandBufferType::Primary);
    VkCommandBufferBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    check(vkBeginCommandBuffer(commands, &begin), "vkBeginCommandBuffer");
    vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_COMPUTE, r.pipeline);
    vkCmdBindDescriptorSets(commands, VK_PIPELINE_BIND_POINT_COMPUTE, r.layout, 0, 1, &set, 0, nullptr);
    // A single workgroup of one invocation, matching local_size_x = 1.
    vkCmdDispatch(commands, 1, 1, 1);
    // Makes the shader's buffer writes visible to host reads.
    VkMemoryBarrier toHost{};
    toHost.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    toHost.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    toHost.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(commands, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
                         &toHost, 0, nullptr, 0, nullptr);
    check(vkEndCommandBuffer(commands), "vkEndCommandBuffer");
    VkSubmitInfo submit{};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &commands;
    check(vkQueueSubmit(device.graphicsQueue, 1, &submit, VK_NULL_HANDLE), "vkQueueSubmit");
    // No fence is used; waiting the queue idle guarantees the results are complete before mapping
    // and before the command buffer is destroyed.
    check(vkQueueWaitIdle(device.graphicsQueue), "vkQueueWaitIdle");
    device.destroyCommandBuffer(commands);

    // One 32-bit word per texel.
    std::vector<uint32_t> texels(size / 4);
    void* mapped = nullptr;
    check(vkMapMemory(d, r.memory, 0, size, 0, &mapped), "vkMapMemory");
    std::memcpy(texels.data(), mapped, size);
    vkUnmapMemory(d, r.memory);
    return texels;
}
