/*
 * Loads a model through Assimp, uploads each usable mesh as a geometry through a GeometrySink, and
 * records mesh names with their geometry ids and material names with their diffuse colours in a
 * new SceneData. Import checks the path and reads and triangulates the file; a short-lived
 * SceneImporter then walks the meshes and after them the materials. The caller owns the returned
 * SceneData. Meshes that cannot be used are logged and left out, so mesh indices in SceneData may
 * not follow the file's.
 */
#include "SceneImporter.h"

#include "render_api/Renderer.h"
#include "utils/Utilities.h"

#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cstdio>
#include <cstring>

namespace {

// Adapts the Renderer to GeometrySink by holding a reference to it; Import keeps the sink on its
// own stack, so it lives no longer than the call.
class RendererSink : public GeometrySink {
public:
    explicit RendererSink(Vantor::RenderAPI::Renderer& renderer) : renderer(renderer) {}
    uint32_t createGeometry(const std::vector<Vantor::RenderAPI::Vertex>& vertices,
                            const std::vector<uint32_t>& indices) override {
        return renderer.createGeometry(vertices, indices);
    }

private:
    Vantor::RenderAPI::Renderer& renderer;
};

// Why a mesh cannot be uploaded, or null when it can.
const char* unusableBecause(const aiMesh* mesh) {
    if (mesh->mNumVertices == 0 || mesh->mNumFaces == 0 || mesh->mVertices == nullptr ||
        mesh->mFaces == nullptr) {
        return "it has no vertices or no faces";
    }
    // Only the first three indices of a face are checked, matching the three that processMesh
    // copies.
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        for (unsigned j = 0; j < face.mNumIndices && j < 3; ++j) {
            if (face.mIndices[j] >= mesh->mNumVertices) {
                return "a face refers to a vertex it does not have";
            }
        }
    }
    return nullptr;
}

} // namespace

SceneData* SceneImporter::Import(const char* path, Vantor::RenderAPI::Renderer* renderer) {
    RendererSink sink(*renderer);
    return Import(path, sink);
}

SceneData* SceneImporter::Import(const char* path, GeometrySink& geometries) {
    // A path that isRegularFile rejects returns null before Assimp is used.
    if (!Vantor::Utils::isRegularFile(path)) {
        return nullptr;
    }
    Assimp::Importer importer;
    // JoinIdenticalVertices merges duplicate vertices into shared indices, and Triangulate splits
    // polygons so no face has more than three indices.
    const aiScene* scene = importer.ReadFile(path, aiProcess_JoinIdenticalVertices | aiProcess_Triangulate |
                                                       aiProcess_SortByPType);
    if (scene == nullptr) {
        return nullptr;
    }
    // The importer and its aiScene are released on return; only sceneData, whose names are strdup
    // copies, outlives them.
    SceneImporter worker(geometries);
    worker.process(scene);
    return worker.sceneData;
}

void SceneImporter::process(const aiScene* scene) {
    sceneData = new SceneData();
    sceneData->meshes.reserve(scene->mNumMeshes);
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        if (ImportedMesh* mesh = processMesh(scene->mMeshes[i])) {
            sceneData->meshes.push_back(mesh);
        }
    }
    sceneData->materials.reserve(scene->mNumMaterials);
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        // Materials are never skipped, so material indices follow the file's.
        sceneData->materials.push_back(processMaterial(scene->mMaterials[i]));
    }
}

ImportedMesh* SceneImporter::processMesh(const aiMesh* mesh) {
    std::printf("Mesh: '%s' (%d verts, %d faces)\n", mesh->mName.C_Str(),
                static_cast<int>(mesh->mNumVertices), static_cast<int>(mesh->mNumFaces));
    if (const char* reason = unusableBecause(mesh)) {
        std::printf("Mesh '%s' skipped: %s.\n", mesh->mName.C_Str(), reason);
        return nullptr;
    }

    std::vector<Vantor::RenderAPI::Vertex> vertices(mesh->mNumVertices);
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        Vantor::RenderAPI::Vertex& v = vertices[i];
        v.position = {mesh->mVertices[i].x, mesh->mVertices[i].y, mesh->mVertices[i].z};
        // When normals or the first UV channel are missing, each vertex gets zeros instead.
        v.normal = mesh->mNormals ? glm::vec3(mesh->mNormals[i].x, mesh->mNormals[i].y, mesh->mNormals[i].z)
                                  : glm::vec3(0.0f);
        v.uv = mesh->mTextureCoords[0] ? glm::vec2(mesh->mTextureCoords[0][i].x, mesh->mTextureCoords[0][i].y)
                                       : glm::vec2(0.0f);
    }

    // Points and lines keep three slots per face; the unused corners stay at vertex 0.
    std::vector<uint32_t> indices(3 * static_cast<size_t>(mesh->mNumFaces), 0);
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        const aiFace& face = mesh->mFaces[f];
        for (unsigned j = 0; j < face.mNumIndices && j < 3; ++j) {
            // For example, face 2 with indices {7, 8, 9} fills indices[6], [7] and [8].
            indices[3 * static_cast<size_t>(f) + j] = face.mIndices[j];
        }
    }

    // The record is made only once the geometry exists, so a failing upload leaves nothing half made.
    const uint32_t geometryId = geometries->createGeometry(vertices, indices);
    // The name is duplicated because the aiString belongs to the scene, which dies with the
    // importer.
    return new ImportedMesh{strdup(mesh->mName.C_Str()), geometryId};
}

ImportedMaterial* SceneImporter::processMaterial(const aiMaterial* material) {
    aiString name;
    // When the material has no name, the aiString stays empty and an empty string is duplicated.
    aiGetMaterialString(material, AI_MATKEY_NAME, &name);
    aiColor4D color(0.0f, 0.0f, 0.0f, 0.0f);
    auto* imported = new ImportedMaterial{strdup(name.C_Str()), {0.0f, 0.0f, 0.0f}};
    // Diffuse stays black when the material has no diffuse colour; its alpha is read but dropped.
    if (aiGetMaterialColor(material, AI_MATKEY_COLOR_DIFFUSE, &color) == aiReturn_SUCCESS) {
        imported->diffuse[0] = color.r;
        imported->diffuse[1] = color.g;
        imported->diffuse[2] = color.b;
    }
    std::printf("Material: '%s' dif: (%.2f,%.2f,%.2f)\n", imported->name, imported->diffuse[0],
                imported->diffuse[1], imported->diffuse[2]);
    return imported;
}
