#include <algorithm>
#include <cstring>

#include "GpuReadback.h"
#include "VulkanFixture.h"

using namespace Vantor::RenderAPI;

using NonSemanticInfo = VulkanTest;

// The engine creates its device with VK_KHR_shader_non_semantic_info; on a device that lacks it the
// test environment stacks the project's compatibility layer below validation, which must then see a
// device that has the extension and accept shaders that use it.
TEST_F(NonSemanticInfo, DeviceOffersTheExtensionAndTakesShadersThatUseIt) {
    const auto& extensions = device().extensions;
    EXPECT_TRUE(std::any_of(extensions.begin(), extensions.end(), [](const VkExtensionProperties& e) {
        return std::strcmp(e.extensionName, "VK_KHR_shader_non_semantic_info") == 0;
    }));

    const std::vector<uint32_t> code = compileComputeShader(R"(#version 450
#extension GL_EXT_debug_printf : enable
layout(local_size_x = 1) in;
void main() { debugPrintfEXT("%d", 1); }
)");
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = code.size() * 4;
    info.pCode = code.data();
    VkShaderModule module = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreateShaderModule(device().device, &info, nullptr, &module), VK_SUCCESS);

    // The driver compiles the shader only when a pipeline is made from it.
    VkPipelineLayoutCreateInfo layoutInfo{};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    ASSERT_EQ(vkCreatePipelineLayout(device().device, &layoutInfo, nullptr, &layout), VK_SUCCESS);
    VkComputePipelineCreateInfo pipelineInfo{};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = module;
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateComputePipelines(device().device, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &pipeline),
              VK_SUCCESS);

    vkDestroyPipeline(device().device, pipeline, nullptr);
    vkDestroyPipelineLayout(device().device, layout, nullptr);
    vkDestroyShaderModule(device().device, module, nullptr);
}

TEST_F(NonSemanticInfo, ExtensionListKeepsToTheCallersCount) {
    // The list is rebuilt on the way up; a short array must get a prefix and VK_INCOMPLETE.
    VkPhysicalDevice physical = device().physicalDevice;
    uint32_t count = 0;
    ASSERT_EQ(vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, nullptr), VK_SUCCESS);
    ASSERT_GE(count, 2u);
    std::vector<VkExtensionProperties> all(count);
    ASSERT_EQ(vkEnumerateDeviceExtensionProperties(physical, nullptr, &count, all.data()), VK_SUCCESS);
    ASSERT_EQ(count, all.size());

    uint32_t shortCount = count - 1;
    std::vector<VkExtensionProperties> part(count);
    std::memset(part.data(), 0xCD, part.size() * sizeof(VkExtensionProperties));
    EXPECT_EQ(vkEnumerateDeviceExtensionProperties(physical, nullptr, &shortCount, part.data()),
              VK_INCOMPLETE);
    ASSERT_EQ(shortCount, count - 1);
    for (uint32_t i = 0; i < shortCount; ++i) {
        EXPECT_STREQ(part[i].extensionName, all[i].extensionName);
    }
    // Nothing is written past the caller's count.
    EXPECT_EQ(static_cast<unsigned char>(part.back().extensionName[0]), 0xCDu);
}
