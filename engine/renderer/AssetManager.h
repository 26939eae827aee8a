#pragma once

#include <string>

namespace Vantor::RenderAPI {
class Device;
class Texture;
} // namespace Vantor::RenderAPI

namespace Vantor::Renderer {

// Loads image files into textures. Keeps no cache: every call decodes and uploads anew.
class AssetManager {
public:
    explicit AssetManager(RenderAPI::Device& device) : device(&device) {}

    // A new texture owned by the caller, or null when the file cannot be read or decoded or its staging
    // buffer cannot be made or mapped. Relative paths are taken from the working directory.
    RenderAPI::Texture* createTexture(const std::string& path);

    RenderAPI::Device* device;
};

} // namespace Vantor::Renderer
