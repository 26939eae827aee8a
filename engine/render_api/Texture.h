#pragma once

#include "render_api/Image.h"
#include "render_api/PipelineResource.h"

#include <vulkan/vulkan.h>

namespace Vantor::RenderAPI {

// A sampled image bound as a combined image sampler. Owns its sampler and, once set, its image.
class Texture : public PipelineResource {
public:
    explicit Texture(Device& device);
    ~Texture() override;

    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // Takes ownership of the image; called once, on a fresh texture.
    virtual void set(Image& image);
    virtual VkDescriptorImageInfo getDescriptorInfo() const;

    VkSampler sampler = VK_NULL_HANDLE;
    Image image{};
};

} // namespace Vantor::RenderAPI
