/*
 * Checks that SceneImporter turns a glTF binary file into one geometry per mesh, in file order,
 * and reads the material's name and diffuse colour. writeScene builds such files through the
 * Assimp exporter, while writeGlb and writeTriangle write hand-made ones the exporter would not
 * produce. RecordingSink stands in for the renderer and keeps every vertex and index list it is
 * handed. The SceneImport fixture runs the importer with stdout captured and frees the returned
 * scene in TearDown. refusalProblem runs the importer on a broken file and reports any scene,
 * upload or mesh or material line it produced.
 */
#include "SceneImporter.h"
#include "BoundedChild.h"
#include "TemporaryDirectory.h"

#include <assimp/Exporter.hpp>
#include <assimp/scene.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Vantor::RenderAPI::Vertex;

// Keeps each upload in call order and hands out consecutive ids from the starting value. The
// fixture starts at 7, so three meshes get 7, 8 and 9.
struct RecordingSink : GeometrySink {
    explicit RecordingSink(uint32_t nextId) : nextId(nextId) {}
    uint32_t createGeometry(const std::vector<Vertex>& vertices,
                            const std::vector<uint32_t>& indices) override {
        uploads.push_back({vertices, indices});
        return nextId++;
    }
    struct Upload {
        std::vector<Vertex> vertices;
        std::vector<uint32_t> indices;
    };
    uint32_t nextId;
    std::vector<Upload> uploads;
};

// A mesh to export: faces index into positions. When normals is set, every normal is (0,0,1). When
// uvs is set, vertex v gets uv (0.125·v, 0.5).
struct MeshSpec {
    const char* name;
    aiPrimitiveType type;
    std::vector<aiVector3D> positions;
    std::vector<std::vector<unsigned>> faces;
    bool normals = false;
    bool uvs = false;
};

// Writes the meshes, one node each, and one named material as a glTF binary file.
void writeScene(const std::string& path, const std::vector<MeshSpec>& meshes) {
    aiScene scene;
    scene.mRootNode = new aiNode("root");
    scene.mNumMaterials = 1;
    scene.mMaterials = new aiMaterial* [1] { new aiMaterial() };
    const aiString materialName("Steel");
    const aiColor4D diffuse(0.25f, 0.5f, 0.75f, 1.0f);
    scene.mMaterials[0]->AddProperty(&materialName, AI_MATKEY_NAME);
    scene.mMaterials[0]->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);

    const unsigned count = static_cast<unsigned>(meshes.size());
    scene.mNumMeshes = count;
    scene.mMeshes = new aiMesh*[count];
    scene.mRootNode->mNumChildren = count;
    scene.mRootNode->mChildren = new aiNode*[count];
    for (unsigned i = 0; i < count; ++i) {
        const MeshSpec& spec = meshes[i];
        auto* mesh = new aiMesh();
        mesh->mName = spec.name;
        mesh->mPrimitiveTypes = spec.type;
        mesh->mNumVertices = static_cast<unsigned>(spec.positions.size());
        mesh->mVertices = new aiVector3D[mesh->mNumVertices];
        std::copy(spec.positions.begin(), spec.positions.end(), mesh->mVertices);
        if (spec.normals) {
            mesh->mNormals = new aiVector3D[mesh->mNumVertices];
            std::fill(mesh->mNormals, mesh->mNormals + mesh->mNumVertices, aiVector3D(0.0f, 0.0f, 1.0f));
        }
        if (spec.uvs) {
            mesh->mNumUVComponents[0] = 2;
            mesh->mTextureCoords[0] = new aiVector3D[mesh->mNumVertices];
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                mesh->mTextureCoords[0][v] = aiVector3D(0.125f * static_cast<float>(v), 0.5f, 0.0f);
            }
        }
        mesh->mNumFaces = static_cast<unsigned>(spec.faces.size());
        mesh->mFaces = new aiFace[mesh->mNumFaces];
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            mesh->mFaces[f].mNumIndices = static_cast<unsigned>(spec.faces[f].size());
            mesh->mFaces[f].mIndices = new unsigned[spec.faces[f].size()];
            std::copy(spec.faces[f].begin(), spec.faces[f].end(), mesh->mFaces[f].mIndices);
        }
        scene.mMeshes[i] = mesh;

        auto* node = new aiNode(spec.name);
        node->mParent = scene.mRootNode;
        node->mNumMeshes = 1;
        node->mMeshes = new unsigned[1]{i};
        scene.mRootNode->mChildren[i] = node;
    }
    Assimp::Exporter exporter;
    // ASSERT_EQ returns from this void function on failure, so an export error ends the test's
    // setup with the exporter's message.
    ASSERT_EQ(exporter.Export(&scene, "glb2", path), AI_SUCCESS) << exporter.GetErrorString();
}

class SceneImport : public ::testing::Test {
protected:
    // The scene owns its mesh and material records: their names are released with free, and the
    // records and the scene with delete.
    void TearDown() override {
        if (scene) {
            for (ImportedMesh* mesh : scene->meshes) {
                std::free(mesh->name);
                delete mesh;
            }
            for (ImportedMaterial* material : scene->materials) {
                std::free(material->name);
                delete material;
            }
            delete scene;
        }
    }

    // Imports `file` into the sink, keeping what the importer printed.
    void import(const std::string& file) {
        ::testing::internal::CaptureStdout();
        scene = SceneImporter::Import(file.c_str(), sink);
        // Flushes buffered printf output into the captured stream before capture ends; without it,
        // lines could be lost from `output`.
        std::fflush(stdout);
        output = ::testing::internal::GetCapturedStdout();
    }

    // What is wrong with importing `file`, which must give no scene, upload nothing and print no mesh or
    // material line.
    static std::string refusalProblem(const std::string& file) {
        // A sink of its own, so that uploads from an earlier import in the same test do not count
        // against this file.
        RecordingSink fresh{0};
        ::testing::internal::CaptureStdout();
        SceneData* none = SceneImporter::Import(file.c_str(), fresh);
        std::fflush(stdout);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        // Any one of the four signs of a partial import counts as a problem. An empty result means
        // the file was refused cleanly.
        if (none != nullptr || !fresh.uploads.empty() || printed.find("Mesh: ") != std::string::npos ||
            printed.find("Material: ") != std::string::npos) {
            return "scene " + std::string(none ? "made" : "none") + ", " +
                   std::to_string(fresh.uploads.size()) + " uploads, printed:\n" + printed;
        }
        return "";
    }

    // Declared before dir, so the directory exists by the time dir is initialised from it.
    TestSupport::TemporaryDirectory temporary;
    const std::filesystem::path dir = temporary.path();
    RecordingSink sink{7};
    SceneData* scene = nullptr;
    std::string output;
};

// One mesh each of triangles with normals, lines, and points with texture coordinates. This covers
// every face width the importer must pad.
const std::vector<MeshSpec> mixedMeshes = {
    {"Quad",
     aiPrimitiveType_TRIANGLE,
     {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}},
     {{0, 1, 2}, {2, 1, 3}},
     true},
    {"Wire", aiPrimitiveType_LINE, {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {{0, 1}, {1, 2}}},
    {"Dots", aiPrimitiveType_POINT, {{0, 2, 0}, {1, 2, 0}, {2, 2, 0}}, {{0}, {1}, {2}}, false, true},
};

TEST_F(SceneImport, MeshesBecomeGeometriesInFileOrder) {
    const std::string file = (dir / "mixed.glb").string();
    writeScene(file, mixedMeshes);
    import(file);
    ASSERT_NE(scene, nullptr) << output;

    ASSERT_EQ(scene->meshes.size(), 3u);
    const char* names[] = {"Quad", "Wire", "Dots"};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_STREQ(scene->meshes[i]->name, names[i]);
        EXPECT_EQ(scene->meshes[i]->geometryId, 7 + i);
    }
    ASSERT_FALSE(scene->materials.empty());
    EXPECT_STREQ(scene->materials[0]->name, "Steel");
    EXPECT_EQ(scene->materials[0]->diffuse[1], 0.5f);

    const std::string meshLines = "Mesh: 'Quad' (4 verts, 2 faces)\n"
                                  "Mesh: 'Wire' (3 verts, 2 faces)\n"
                                  "Mesh: 'Dots' (3 verts, 3 faces)\n"
                                  "Material: 'Steel' dif: (0.25,0.50,0.75)\n";
    // The three mesh lines and the first material line must lead the output, in file order, with
    // colours to two decimals.
    EXPECT_EQ(output.substr(0, meshLines.size()), meshLines);
    // Counts every material line, so that each imported material is printed exactly once.
    size_t materialLines = 0;
    for (size_t at = output.find("Material: '"); at != std::string::npos;
         at = output.find("Material: '", at + 1)) {
        ++materialLines;
    }
    EXPECT_EQ(materialLines, scene->materials.size());
}

TEST_F(SceneImport, EveryFaceTakesThreeIndexSlotsAndMissingAttributesAreZero) {
    const std::string file = (dir / "mixed.glb").string();
    writeScene(file, mixedMeshes);
    import(file);
    ASSERT_EQ(sink.uploads.size(), 3u) << output;

    // Faces are padded with zeros to three slots: line {0,1} gives 0,1,0, and point {1} gives
    // 1,0,0.
    EXPECT_EQ(sink.uploads[0].indices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 3}));
    EXPECT_EQ(sink.uploads[1].indices, (std::vector<uint32_t>{0, 1, 0, 1, 2, 0}));
    EXPECT_EQ(sink.uploads[2].indices, (std::vector<uint32_t>{0, 0, 0, 1, 0, 0, 2, 0, 0}));

    const std::vector<Vertex>& quad = sink.uploads[0].vertices;
    ASSERT_EQ(quad.size(), 4u);
    EXPECT_EQ(quad[3].position, glm::vec3(1, 1, 0));
    for (const Vertex& v : quad) {
        EXPECT_EQ(v.normal, glm::vec3(0, 0, 1));
        EXPECT_EQ(v.uv, glm::vec2(0, 0)) << "no texture coordinates in the file";
    }
    const std::vector<Vertex>& dots = sink.uploads[2].vertices;
    ASSERT_EQ(dots.size(), 3u);
    for (uint32_t v = 0; v < 3; ++v) {
        EXPECT_EQ(dots[v].normal, glm::vec3(0, 0, 0)) << "no normals in the file";
        EXPECT_FLOAT_EQ(dots[v].uv.x, 0.125f * static_cast<float>(v));
        EXPECT_FLOAT_EQ(dots[v].uv.y, 0.5f);
    }
}

// A glTF binary container around a hand-written document, for files the exporter would not write.
void writeGlb(const std::string& path, std::string json, std::vector<uint8_t> bin) {
    // Rounds each chunk up to a multiple of four, padding JSON with spaces and binary with zeros.
    // For example, a 45-byte JSON chunk becomes 48.
    json.resize((json.size() + 3) / 4 * 4, ' ');
    bin.resize((bin.size() + 3) / 4 * 4, 0);
    // The total length adds the 12-byte file header and the two 8-byte chunk headers (28 bytes) to
    // both padded chunks.
    const uint32_t header[5] = {0x46546C67, 2, static_cast<uint32_t>(28 + json.size() + bin.size()),
                                static_cast<uint32_t>(json.size()), 0x4E4F534A};
    const uint32_t binHeader[2] = {static_cast<uint32_t>(bin.size()), 0x004E4942};
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    out.write(json.data(), static_cast<std::streamsize>(json.size()));
    out.write(reinterpret_cast<const char*>(binHeader), sizeof binHeader);
    out.write(reinterpret_cast<const char*>(bin.data()), static_cast<std::streamsize>(bin.size()));
}

// One triangle whose third index and index count are given.
void writeTriangle(const std::string& path, uint32_t thirdIndex, uint32_t indexCount) {
    // Three float positions take 36 bytes and three 32-bit indices take 12, filling the 48-byte
    // buffer the JSON declares.
    const float positions[9] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const uint32_t indices[3] = {0, 1, thirdIndex};
    std::vector<uint8_t> bin(48);
    std::memcpy(bin.data(), positions, 36);
    std::memcpy(bin.data() + 36, indices, 12);
    const std::string json =
        R"({"asset":{"version":"2.0"},"buffers":[{"byteLength":48}],)"
        R"("bufferViews":[{"buffer":0,"byteOffset":0,"byteLength":36},{"buffer":0,"byteOffset":36,"byteLength":12}],)"
        R"("accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3","max":[1,1,0],"min":[0,0,0]},)"
        R"({"bufferView":1,"componentType":5125,"count":)" +
        std::to_string(indexCount) +
        R"(,"type":"SCALAR"}],"meshes":[{"name":"Tri","primitives":[{"attributes":{"POSITION":0},"indices":1}]}],)"
        R"("nodes":[{"mesh":0}],"scenes":[{"nodes":[0]}],"scene":0})";
    // The index accessor's count is indexCount, so 0 leaves the primitive with no faces. A
    // thirdIndex of 3 or more points past the three vertices.
    writeGlb(path, json, bin);
}

TEST_F(SceneImport, UnreadableFilesGiveNoSceneAndUploadNothing) {
    const std::string good = (dir / "good.glb").string();
    // Writes a control file: indices 0, 1, 2 with count 3 must import, proving that the broken
    // variants fail for their flaw alone.
    writeTriangle(good, 2, 3);
    import(good);
    ASSERT_NE(scene, nullptr) << "the hand-written file itself must be valid";
    ASSERT_EQ(sink.uploads.size(), 1u);

    const std::string garbage = (dir / "garbage.glb").string();
    std::ofstream(garbage) << "glTF this is not";
    const std::string truncated = (dir / "truncated.glb").string();
    writeTriangle(truncated, 2, 3);
    // Cuts the file to 40 bytes, that is, after the 20 bytes of headers and 20 bytes into the
    // JSON.
    std::filesystem::resize_file(truncated, 40);
    const std::string outOfRange = (dir / "out-of-range.glb").string();
    writeTriangle(outOfRange, 9, 3);
    const std::string noFaces = (dir / "no-faces.glb").string();
    writeTriangle(noFaces, 2, 0);

    const std::string folder = (dir / "folder.glb").string();
    std::filesystem::create_directory(folder);
    const std::string fifo = (dir / "fifo.glb").string();
    // mkfifo returns 0 on success. Opening the FIFO for reading then blocks until a writer
    // appears.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

    for (const std::string& file :
         {(dir / "missing.glb").string(), garbage, truncated, outOfRange, noFaces, folder,
          fifo, // opening it waits for a writer that never comes
          std::string("/dev/zero")}) {
        SCOPED_TRACE(file);
        // An import that blocks or never ends fails the case instead of hanging the suite.
        EXPECT_IN_BOUNDED_CHILD(60, refusalProblem(file));
    }
}

} // namespace
