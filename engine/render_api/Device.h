#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <vulkan/vulkan.h>

#include "render_api/Buffer.h"
#include "render_api/Image.h"

namespace Vantor::RenderAPI {

struct VertexInputDesc;
struct RenderMode;

// One physical GPU and, after create, the logical device on it. The Device owns every buffer, shader
// module and pipeline made through it and its two command pools; images and command buffers belong to
// whoever asked for them and come back through destroyImage and destroyCommandBuffer.
class Device {
public:
    // Records what the physical device offers; makes no logical device.
    Device(VkPhysicalDevice physicalDevice, VkSurfaceKHR surface, std::vector<std::string>& layers);
    // Releases no Vulkan object: a created Device goes through destroy first.
    ~Device();

    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // A null list requires no extension.
    bool isSuitable(std::vector<std::string>* requiredExtensions);
    bool isDiscreteGpu();
    VkSampleCountFlagBits getMaxUsableSampleCount() const;

    // Does nothing once the logical device exists. A null list enables no extension.
    void create(std::vector<std::string>* extensions);
    void destroy();
    void enableDeviceFeaturesForExtension(std::string& extension);

    // Sets graphicsFamily and presentFamily from queueFamilies and presentSupport; create's first step.
    void chooseQueueFamilies();
    // The first memory type allowed by typeBits that has every wanted flag, or 0xFFFFFFFF.
    uint32_t findMemoryType(uint32_t typeBits, VkMemoryPropertyFlags wanted) const;

    VkBuffer createBuffer(BufferType type, uint32_t count, uint64_t elementSize);
    // The mapping covers the whole buffer and lasts until unmapBuffer.
    void* mapBuffer(VkBuffer buffer);
    void unmapBuffer(VkBuffer buffer);
    // Into a host-visible buffer that is not held mapped.
    void copyBuffer(VkBuffer buffer, void* data, uint64_t size);
    // Copies all of src into dst on the GPU; returns when the graphics queue is idle.
    void transferBuffer(VkBuffer dst, VkBuffer src);
    void destroyBuffer(VkBuffer buffer);
    VkCommandBuffer createCommandBuffer(CommandPoolType poolType, CommandBufferType type);
    void destroyCommandBuffer(VkCommandBuffer commandBuffer);

    Image createImage(uint32_t width, uint32_t height, VkFormat format);
    Image createMultisampleImage(uint32_t width, uint32_t height, VkFormat format,
                                 VkSampleCountFlagBits samples, uint32_t usage, uint32_t aspect);
    Image createDepthStencilImage(uint32_t width, uint32_t height, VkFormat format,
                                  VkSampleCountFlagBits samples);
    Image createColorImage(uint32_t width, uint32_t height, VkFormat format, VkSampleCountFlagBits samples);
    // Releases each handle that is set and nulls it in the record.
    void destroyImage(Image& image) const;
    // Fills the whole image from tightly packed texels and leaves it ready for fragment-shader reads.
    void uploadBufferToImage(Image& image, VkBuffer buffer);

    uint32_t createShader(const std::vector<uint32_t>& code);
    void destroyShader(uint32_t id);
    VkPipeline createGraphicsPipeline(const std::map<VkShaderStageFlagBits, uint32_t>& stages,
                                      const VertexInputDesc& vertexInput, VkPipelineLayout layout,
                                      VkRenderPass renderPass, const RenderMode& renderMode,
                                      VkSampleCountFlagBits samples);
    void destroyGraphicsPipeline(VkPipeline pipeline);

    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    // Possibly null; present support is queried only when set.
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    std::vector<VkQueueFamilyProperties> queueFamilies;
    // One entry per queue family; empty without a surface.
    std::vector<VkBool32> presentSupport;
    uint32_t graphicsFamily = 0xFFFFFFFF;
    VkQueue graphicsQueue = VK_NULL_HANDLE;
    uint32_t presentFamily = 0xFFFFFFFF;
    VkQueue presentQueue = VK_NULL_HANDLE;
    std::vector<VkExtensionProperties> extensions;
    VkPhysicalDeviceProperties properties{};
    VkPhysicalDeviceMemoryProperties memoryProperties{};
    std::vector<std::string> layers;
    VkPhysicalDeviceVulkan12Features features12{};
    VkPhysicalDeviceFeatures enabledFeatures{};
    // Left stale by destroy, so that a later create does nothing.
    VkDevice device = VK_NULL_HANDLE;
    uint32_t nextShaderId = 0;
    std::unordered_map<uint32_t, VkShaderModule> shaderModules;
    std::vector<VkPipeline> pipelines;
    std::unordered_map<VkBuffer, Buffer> buffers;
    // [0] serves CommandPoolType::Transfer, [1] every other pool type.
    std::array<VkCommandPool, 2> commandPools{};
    std::unordered_map<VkCommandBuffer, VkCommandPool> commandBufferPools;

private:
    // Records the caller's commands into a fresh command buffer, submits it and waits for the graphics
    // queue to be idle.
    void submitOneShot(const std::function<void(VkCommandBuffer)>& record);
};

} // namespace Vantor::RenderAPI
