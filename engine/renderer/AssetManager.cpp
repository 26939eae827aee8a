/*
 * Decodes an image file with stb_image, copies its pixels through a staging buffer into a new
 * device image and wraps that image in a Texture. The Pixels pointer and StagingBuffer free their
 * resources on each early return or exception. The image is destroyed unless the texture took it.
 */
#include "renderer/AssetManager.h"

#include "render_api/Device.h"
#include "render_api/Texture.h"
#include "utils/Utilities.h"

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <cstring>
#include <memory>

namespace Vantor::Renderer {

namespace {

using Pixels = std::unique_ptr<stbi_uc, decltype(&stbi_image_free)>;

// Destroys the staging buffer on every way out, thrown errors included.
struct StagingBuffer {
    RenderAPI::Device& device;
    VkBuffer buffer;
    ~StagingBuffer() { destroy(); }
    void destroy() {
        if (buffer != VK_NULL_HANDLE) {
            device.destroyBuffer(buffer);
            buffer = VK_NULL_HANDLE;
        }
    }
};

} // namespace

RenderAPI::Texture* AssetManager::createTexture(const std::string& path) {
    if (!Utils::isRegularFile(path)) {
        return nullptr;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    // Asking for 4 channels makes stb_image deliver RGBA whatever the file holds, which matches
    // the 4 bytes per pixel of the buffer and the R8G8B8A8 image.
    Pixels pixels(stbi_load(path.c_str(), &width, &height, &channels, 4), &stbi_image_free);
    if (!pixels) {
        return nullptr;
    }
    const auto w = static_cast<uint32_t>(width);
    const auto h = static_cast<uint32_t>(height);

    StagingBuffer staging{*device, device->createBuffer(RenderAPI::BufferType::Staging, w * h, 4)};
    if (staging.buffer == VK_NULL_HANDLE) {
        return nullptr;
    }
    void* mapped = device->mapBuffer(staging.buffer);
    if (mapped == nullptr) {
        return nullptr;
    }
    std::memcpy(mapped, pixels.get(), static_cast<size_t>(w) * h * 4);
    device->unmapBuffer(staging.buffer);
    // The decoded pixels are freed as soon as they are in the staging buffer.
    pixels.reset();

    RenderAPI::Image image = device->createImage(w, h, VK_FORMAT_R8G8B8A8_SRGB);
    try {
        device->uploadBufferToImage(image, staging.buffer);
        // Destroyed once the upload call returns; the destructor then finds a null handle and does
        // nothing.
        staging.destroy();
        auto texture = std::make_unique<RenderAPI::Texture>(*device);
        texture->set(image);
        return texture.release();
    } catch (...) {
        device->destroyImage(image);
        throw;
    }
}

} // namespace Vantor::Renderer
