#pragma once

#include "SceneData.h"

#include "render_api/RenderCommand.h"

#include <cstdint>
#include <vector>

struct aiMaterial;
struct aiMesh;
struct aiScene;

namespace Vantor::RenderAPI {
class Renderer;
}

// Where imported meshes go: the renderer in the demo, a recorder in tests.
class GeometrySink {
public:
    virtual ~GeometrySink() = default;
    virtual uint32_t createGeometry(const std::vector<Vantor::RenderAPI::Vertex>& vertices,
                                    const std::vector<uint32_t>& indices) = 0;
};

// Turns a model file into geometries and a SceneData record; exists only inside Import.
class SceneImporter {
public:
    // Null when the file cannot be read as a scene; nothing is printed then.
    static SceneData* Import(const char* path, Vantor::RenderAPI::Renderer* renderer);
    static SceneData* Import(const char* path, GeometrySink& geometries);

private:
    explicit SceneImporter(GeometrySink& geometries) : geometries(&geometries) {}

    void process(const aiScene* scene);
    // Null for a mesh that cannot become a geometry (no vertices, no faces, an index beyond its vertices).
    ImportedMesh* processMesh(const aiMesh* mesh);
    ImportedMaterial* processMaterial(const aiMaterial* material);

    SceneData* sceneData = nullptr;
    GeometrySink* geometries;
};
