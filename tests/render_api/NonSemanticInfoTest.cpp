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
    EXPECT_EQ(vkCreateShaderModule(device().device, &info, nullptr, &module), VK_SUCCESS);
    vkDestroyShaderModule(device().device, module, nullptr);
}
