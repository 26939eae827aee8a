// The scene files as the demo reads them: Assimp with the importer's flags.
#include <assimp/Importer.hpp>
#include <assimp/material.h>
#include <assimp/scene.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace {

// aiProcess_JoinIdenticalVertices | aiProcess_Triangulate | aiProcess_SortByPType, as the demo imports.
constexpr unsigned ImportFlags = 0x800A;

// One model under DATA_ROOT/data/Models and the mesh names the importer must give for it; a mesh
// renamed, added, dropped or moved fails MeshesKeepTheirNamesInOrder.
struct SceneCase {
    const char* file;
    std::vector<std::string> meshNames; // in file order
};

// The same three models that scenegen is expected to write in GeneratedDataTest.cpp; each runs
// through every SceneFile test.
const std::vector<SceneCase> Scenes{
    {"scene01h.glb",
     {"HangarWalls",  "Pillars",      "HangarFloor",   "HangarCeiling", "Catwalk",        "LightStrips",
      "Planet",       "Asteroids",    "CargoCrates",   "Gantry",        "LandingPads",    "CloneChambers",
      "ReactorBase",  "LowerPlate",   "Icosphere.001", "Tube02",        "Cylinder.008",   "Cylinder.017",
      "Cylinder.002", "Cylinder.004", "Cylinder.005",  "Windshields",   "HumanoidClones", "Vartelo",
      "Oskrin",       "Belmuth",      "Tazzor",        "Nivrel"}},
    {"spacegirl.glb", {"Suit", "Head", "Hair", "Visor", "Arms", "Gloves", "Legs", "Boots", "Backpack"}},
    {"drones.glb", {"DroneScout", "DroneSentinel", "DroneHauler", "DroneSwarm"}},
};

// Lets gtest print a parameter as its file name instead of the struct's bytes.
void PrintTo(const SceneCase& c, std::ostream* os) {
    *os << c.file;
}

class SceneFile : public testing::TestWithParam<SceneCase> {
protected:
    // Reads the parameter's model with the demo's flags; a null scene is reported with the
    // importer's error but still returned, so each test needs its own ASSERT_NE to stop.
    const aiScene* read() {
        const aiScene* scene =
            importer.ReadFile(std::string(DATA_ROOT "/data/Models/") + GetParam().file, ImportFlags);
        EXPECT_NE(scene, nullptr) << importer.GetErrorString();
        return scene;
    }
    // The scene returned by ReadFile belongs to this importer and lives only as long as the
    // fixture, so a pointer from read must not outlive the test.
    Assimp::Importer importer;
};

// Right-handed cross product: for a triangle wound counter-clockwise as seen from its front,
// cross(b - a, c - a) points toward the viewer; a=(0,0,0), b=(1,0,0), c=(0,1,0) gives (0,0,1).
aiVector3D cross(const aiVector3D& a, const aiVector3D& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

} // namespace

TEST_P(SceneFile, MeshesKeepTheirNamesInOrder) {
    const aiScene* scene = read();
    ASSERT_NE(scene, nullptr);
    std::vector<std::string> names;
    // Building the full list makes extra, missing and reordered meshes all show in one vector
    // comparison.
    for (unsigned i = 0; i < scene->mNumMeshes; ++i)
        names.emplace_back(scene->mMeshes[i]->mName.C_Str());
    EXPECT_EQ(names, GetParam().meshNames);
}

// The pipelines cull back faces with counter-clockwise fronts: a face wound against its normals would
// vanish or light from the wrong side. Empty meshes would reach the renderer as empty buffers.
TEST_P(SceneFile, EveryTriangleFacesTheWayItsNormalsPoint) {
    const aiScene* scene = read();
    ASSERT_NE(scene, nullptr);
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[i];
        SCOPED_TRACE(mesh->mName.C_Str());
        ASSERT_TRUE(mesh->HasNormals());
        ASSERT_GT(mesh->mNumVertices, 0u);
        ASSERT_GT(mesh->mNumFaces, 0u);
        // SortByPType splits meshes by primitive type, so a mesh of triangles alone reports
        // exactly the triangle flag; points or lines would add bits.
        EXPECT_EQ(mesh->mPrimitiveTypes, static_cast<unsigned>(aiPrimitiveType_TRIANGLE));
        unsigned wrong = 0;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v)
            EXPECT_NEAR(mesh->mNormals[v].Length(), 1.0f, 1e-3f) << "vertex " << v;
        for (unsigned f = 0; f < mesh->mNumFaces; ++f) {
            const aiFace& face = mesh->mFaces[f];
            ASSERT_EQ(face.mNumIndices, 3u);
            const aiVector3D &a = mesh->mVertices[face.mIndices[0]], &b = mesh->mVertices[face.mIndices[1]],
                             &c = mesh->mVertices[face.mIndices[2]];
            // Summing the three vertex normals gives the face's mean direction without dividing;
            // only its sign against the winding normal is used.
            const aiVector3D n = mesh->mNormals[face.mIndices[0]] + mesh->mNormals[face.mIndices[1]] +
                                 mesh->mNormals[face.mIndices[2]];
            // aiVector3D's operator* is the dot product, so a face counts as wrong when its
            // winding normal is perpendicular to or against the summed normals; (0,0,1) against
            // (0,0,-3) gives -3 and counts.
            wrong += cross(b - a, c - a) * n <= 0.0f ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u);
    }
}

TEST_P(SceneFile, MaterialsKeepNamesAndDiffuseColours) {
    const aiScene* scene = read();
    ASSERT_NE(scene, nullptr);
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        // Materials are reached through each mesh's index, so a material shared by several meshes
        // is checked once per mesh.
        const aiMaterial* material = scene->mMaterials[scene->mMeshes[i]->mMaterialIndex];
        aiString name;
        aiColor4D diffuse(0, 0, 0, 0);
        // "?mat.name" and "$clr.diffuse" are the literal keys behind Assimp's AI_MATKEY_NAME and
        // AI_MATKEY_COLOR_DIFFUSE, read with type and index zero.
        EXPECT_EQ(aiGetMaterialString(material, "?mat.name", 0, 0, &name), aiReturn_SUCCESS);
        EXPECT_NE(name.length, 0u) << "material of " << scene->mMeshes[i]->mName.C_Str();
        ASSERT_EQ(aiGetMaterialColor(material, "$clr.diffuse", 0, 0, &diffuse), aiReturn_SUCCESS);
        // A red, green and blue sum of 0.1 or less would render close to black; 0.02 + 0.03 + 0.04
        // = 0.09 fails.
        EXPECT_GT(diffuse.r + diffuse.g + diffuse.b, 0.1f) << name.C_Str();
    }
}

// gtest instance names allow no dots, so the name stops at the first one: scene01h.glb becomes
// scene01h.
INSTANTIATE_TEST_SUITE_P(Models, SceneFile, testing::ValuesIn(Scenes), [](const auto& info) {
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
});

TEST(SceneFiles, MaterialColoursSurviveTheRoundTrip) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(DATA_ROOT "/data/Models/scene01h.glb", ImportFlags);
    ASSERT_NE(scene, nullptr);
    std::map<std::string, aiColor4D> colours;
    for (unsigned i = 0; i < scene->mNumMaterials; ++i) {
        aiString name;
        aiColor4D diffuse;
        // A material missing either property is left out of the map, so the count checks below
        // stop the test instead of reading a default-built colour; a repeated name keeps the later
        // material's colour.
        if (aiGetMaterialString(scene->mMaterials[i], "?mat.name", 0, 0, &name) == aiReturn_SUCCESS &&
            aiGetMaterialColor(scene->mMaterials[i], "$clr.diffuse", 0, 0, &diffuse) == aiReturn_SUCCESS)
            colours[name.C_Str()] = diffuse;
    }
    ASSERT_TRUE(colours.count("WindowGlass"));
    // A tolerance of 1e-4 allows float rounding but not an 8-bit step of 1/255, about 0.0039.
    EXPECT_NEAR(colours["WindowGlass"].r, 0.45f, 1e-4f);
    EXPECT_NEAR(colours["WindowGlass"].g, 0.75f, 1e-4f);
    EXPECT_NEAR(colours["WindowGlass"].b, 0.95f, 1e-4f);
    ASSERT_TRUE(colours.count("ReactorCore"));
    EXPECT_NEAR(colours["ReactorCore"].g, 0.55f, 1e-4f);
}

// The demo turns and lifts the table's moving parts about the world's vertical axis through the origin and
// by up to 5 units; they must stay clear of the floor and of the hall's walls while they do.
TEST(SceneFiles, MovingPartsStayInsideTheHallWhileTheyTurnAndBob) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(DATA_ROOT "/data/Models/scene01h.glb", ImportFlags);
    ASSERT_NE(scene, nullptr);
    // Matched by name against the scene's meshes; a listed name absent from the scene is simply
    // not checked here.
    const std::vector<std::string> moving{"Tube02",       "Cylinder.008", "LowerPlate",   "Icosphere.001",
                                          "Cylinder.017", "Cylinder.002", "Cylinder.004", "Cylinder.005"};
    for (unsigned i = 0; i < scene->mNumMeshes; ++i) {
        const aiMesh* mesh = scene->mMeshes[i];
        if (std::find(moving.begin(), moving.end(), mesh->mName.C_Str()) == moving.end())
            continue;
        // low starts at 1e9 so the first vertex always replaces it.
        float radius = 0.0f, low = 1e9f;
        for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
            // hypot of x and z is the distance from the vertical axis, the radius a vertex sweeps
            // as its part turns; a vertex at (30, 2, 40) gives 50 and fails the limit of 40 below.
            radius = std::max(radius, std::hypot(mesh->mVertices[v].x, mesh->mVertices[v].z));
            low = std::min(low, mesh->mVertices[v].y);
        }
        EXPECT_LT(radius, 40.0f) << mesh->mName.C_Str();
        // The lowest vertex lowered by the full 5-unit bob must stay above y = -12: a low of -6
        // gives -11 and passes, -7.5 gives -12.5 and fails.
        EXPECT_GT(low - 5.0f, -12.0f) << mesh->mName.C_Str() << " would sink into the floor";
    }
}
