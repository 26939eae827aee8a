/*
 * Converts a SceneFile into an Assimp scene in memory and exports it as glTF binary. Each material
 * becomes an aiMaterial with its colour, each mesh an aiMesh plus a child node of one root that
 * refers to it by index, all allocated with new and handed to the aiScene, whose destructor frees
 * them when the unique_ptr lets go. The export goes to a blob that this code writes to disk
 * itself, checking the stream after closing it.
 */
#include "GlbWriter.h"

#include <assimp/Exporter.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>

#include <fstream>
#include <memory>
#include <stdexcept>

namespace SceneGen {

namespace {

aiMesh* toAssimp(const MeshData& data) {
    auto* mesh = new aiMesh;
    mesh->mName = data.name;
    mesh->mMaterialIndex = data.material;
    mesh->mPrimitiveTypes = aiPrimitiveType_TRIANGLE;
    // The count comes from positions; normals and uvs are read at the same indices, so each must
    // be at least as long, as emit keeps them.
    mesh->mNumVertices = static_cast<unsigned>(data.positions.size());
    mesh->mVertices = new aiVector3D[mesh->mNumVertices];
    mesh->mNormals = new aiVector3D[mesh->mNumVertices];
    mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
    // Two components mark the stored z of 0 as unused.
    mesh->mNumUVComponents[0] = 2;
    for (unsigned i = 0; i < mesh->mNumVertices; ++i) {
        const auto& p = data.positions[i];
        const auto& n = data.normals[i];
        mesh->mVertices[i] = {p.x, p.y, p.z};
        mesh->mNormals[i] = {n.x, n.y, n.z};
        mesh->mTextureCoords[0][i] = {data.uvs[i].x, data.uvs[i].y, 0.0f};
    }
    // Three indices per face; emit always appends whole triples.
    mesh->mNumFaces = static_cast<unsigned>(data.indices.size() / 3);
    mesh->mFaces = new aiFace[mesh->mNumFaces];
    for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
        mesh->mFaces[f].mNumIndices = 3;
        mesh->mFaces[f].mIndices =
            new unsigned[3]{data.indices[3 * f], data.indices[3 * f + 1], data.indices[3 * f + 2]};
    }
    return mesh;
}

aiMaterial* toAssimp(const MaterialData& data) {
    auto* material = new aiMaterial;
    const aiString name(data.name);
    material->AddProperty(&name, AI_MATKEY_NAME);
    const aiColor4D colour(data.diffuse.r, data.diffuse.g, data.diffuse.b, 1.0f);
    material->AddProperty(&colour, 1, AI_MATKEY_COLOR_DIFFUSE);
    // The same opaque colour goes under both the diffuse and the base-colour key, so a reader
    // looking for either finds it.
    material->AddProperty(&colour, 1, AI_MATKEY_BASE_COLOR);
    return material;
}

} // namespace

void writeGlb(const SceneFile& scene, const std::string& path) {
    auto out = std::make_unique<aiScene>();
    out->mRootNode = new aiNode("Scene");
    out->mNumMaterials = static_cast<unsigned>(scene.materials.size());
    out->mMaterials = new aiMaterial*[out->mNumMaterials];
    for (unsigned i = 0; i < out->mNumMaterials; ++i)
        out->mMaterials[i] = toAssimp(scene.materials[i]);
    out->mNumMeshes = static_cast<unsigned>(scene.meshes.size());
    out->mMeshes = new aiMesh*[out->mNumMeshes];
    out->mRootNode->mNumChildren = out->mNumMeshes;
    out->mRootNode->mChildren = new aiNode*[out->mNumMeshes];
    for (unsigned i = 0; i < out->mNumMeshes; ++i) {
        out->mMeshes[i] = toAssimp(scene.meshes[i]);
        auto* node = new aiNode(scene.meshes[i].name);
        node->mParent = out->mRootNode;
        node->mNumMeshes = 1;
        // Node i carries mesh i's name and refers to that mesh alone.
        node->mMeshes = new unsigned[1]{i};
        out->mRootNode->mChildren[i] = node;
    }
    // Made in memory and written here: Assimp's own writing to a file misses a full disk met late, and would
    // leave a cut file taken for a whole one.
    Assimp::Exporter exporter;
    const aiExportDataBlob* blob = exporter.ExportToBlob(out.get(), "glb2");
    if (blob == nullptr)
        throw std::runtime_error("cannot export " + path + ": " + exporter.GetErrorString());
    std::ofstream file(path, std::ios::binary);
    file.write(static_cast<const char*>(blob->data), static_cast<std::streamsize>(blob->size));
    // Closing flushes the stream first, so a failed final write shows in the check below.
    file.close();
    if (!file)
        throw std::runtime_error("cannot write " + path);
}

} // namespace SceneGen
