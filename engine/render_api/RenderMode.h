#pragma once

#include <vulkan/vulkan.h>

#include <array>
#include <cstdint>

namespace Vantor::RenderAPI {

// Each selector may hold a value outside its enumerators (material descriptions are plain data); such
// values map to a fixed fallback, see GraphicsPipelineState.
enum class CullMode : uint32_t {
    None = 0,
    BackCounterClockwise = 1,
    BackClockwise = 2,
};

enum class DepthMode : uint32_t {
    TestAndWrite = 0,
    TestOnly = 1,
    Off = 2,
};

enum class BlendMode : uint32_t {
    Opaque = 0,
    Alpha = 1,
    Additive = 2,
    Multiply = 3,
    Max = 4,
};

struct RenderMode {
    CullMode cullMode;
    DepthMode depthMode;
    BlendMode blendMode;
};

// The fixed-function part of every graphics pipeline, filled from a render mode and a sample count.
// The create infos point into the object itself, so it is neither copied nor moved.
struct GraphicsPipelineState {
    GraphicsPipelineState(const RenderMode& renderMode, VkSampleCountFlagBits samples);
    GraphicsPipelineState(const GraphicsPipelineState&) = delete;
    GraphicsPipelineState& operator=(const GraphicsPipelineState&) = delete;

    VkPipelineInputAssemblyStateCreateInfo inputAssembly{};
    VkPipelineViewportStateCreateInfo viewport{};
    VkPipelineRasterizationStateCreateInfo rasterization{};
    VkPipelineMultisampleStateCreateInfo multisample{};
    VkPipelineDepthStencilStateCreateInfo depthStencil{};
    VkPipelineColorBlendAttachmentState blendAttachment{};
    VkPipelineColorBlendStateCreateInfo colorBlend{};
    std::array<VkDynamicState, 2> dynamicStates{};
    VkPipelineDynamicStateCreateInfo dynamic{};
};

} // namespace Vantor::RenderAPI
