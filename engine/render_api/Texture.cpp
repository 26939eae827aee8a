/*
 * Builds a texture's sampler at construction, while its image arrives later through set. The
 * destructor releases both, and getDescriptorInfo pairs them for a combined image sampler binding.
 */
#include "render_api/Texture.h"

#include "render_api/Device.h"
#include "render_api/VulkanCheck.h"

namespace Vantor::RenderAPI {

Texture::Texture(Device& device)
    : PipelineResource(PipelineResourceType::Image, &device, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER) {

    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // Linear filtering with repeat addressing; a minLod and maxLod of zero limit sampling to the
    // base mip level.
    info.magFilter = VK_FILTER_LINEAR;
    info.minFilter = VK_FILTER_LINEAR;
    info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_LINEAR;
    info.addressModeU = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeV = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.addressModeW = VK_SAMPLER_ADDRESS_MODE_REPEAT;
    info.mipLodBias = 0.0f;
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 0.0f;
    info.compareEnable = VK_FALSE;
    info.compareOp = VK_COMPARE_OP_ALWAYS;
    info.minLod = 0.0f;
    info.maxLod = 0.0f;
    info.borderColor = VK_BORDER_COLOR_INT_OPAQUE_BLACK;
    info.unnormalizedCoordinates = VK_FALSE;
    check(vkCreateSampler(device.device, &info, nullptr, &sampler), "vkCreateSampler");
}

Texture::~Texture() {
    vkDestroySampler(device->device, sampler, nullptr);
    device->destroyImage(image);
}

void Texture::set(Image& image) {
    this->image = image;
}

VkDescriptorImageInfo Texture::getDescriptorInfo() const {
    // The image must be in the layout named here whenever a shader samples it.
    return VkDescriptorImageInfo{sampler, image.view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
}

} // namespace Vantor::RenderAPI
