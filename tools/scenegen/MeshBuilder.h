#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace SceneGen {

// One mesh as it goes into the file: vertices in world space (the demo ignores node transforms), with
// per-vertex normals and one texture coordinate set, and counter-clockwise front faces.
struct MeshData {
    std::string name;
    uint32_t material = 0;
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<uint32_t> indices;
};

struct MaterialData {
    std::string name;
    glm::vec3 diffuse;
};

struct SceneFile {
    std::vector<MaterialData> materials;
    std::deque<MeshData> meshes; // a deque, so that builders keep their mesh while more are added

    uint32_t addMaterial(const std::string& name, glm::vec3 diffuse);
    MeshData& addMesh(const std::string& name, uint32_t material);
};

// Appends primitives to a mesh. Every primitive takes a transform from its unit shape into the world;
// normals follow through the inverse transpose, and a mirroring transform keeps faces turned outwards.
class MeshBuilder {
public:
    explicit MeshBuilder(MeshData& mesh) : mesh(mesh) {}

    // A flat quad, corners counter-clockwise as seen from the side it faces.
    void quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d);
    // A flat triangle, counter-clockwise as seen from the side it faces.
    void triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c);

    // Unit cube [-0.5, 0.5]^3.
    void box(const glm::mat4& transform);
    // Box given by centre and full size, axis-aligned.
    void box(glm::vec3 center, glm::vec3 size);
    // Unit frustum along +Y from y = 0 (radius r0) to y = 1 (radius r1), smooth sides, flat caps.
    void frustum(const glm::mat4& transform, float r0, float r1, int segments, bool caps = true);
    void cylinder(const glm::mat4& transform, int segments, bool caps = true) {
        frustum(transform, 1.0f, 1.0f, segments, caps);
    }
    // Cylinder of the given radius between two points.
    void rod(glm::vec3 from, glm::vec3 to, float radius, int segments, bool caps = true);
    // Unit sphere, smooth.
    void sphere(const glm::mat4& transform, int rings, int segments);
    // Unit icosphere with flat facets.
    void icosphere(const glm::mat4& transform, int subdivisions);
    // Torus in the XZ plane around +Y: ring radius 1, tube radius `tube`.
    void torus(const glm::mat4& transform, float tube, int segments, int sides);
    // Prism over a convex polygon in XZ (counter-clockwise seen from +Y), from y = 0 to y = 1.
    void prism(const glm::mat4& transform, const std::vector<glm::vec2>& outline);

private:
    MeshData& mesh;
};

glm::mat4 translate(glm::vec3 offset);
glm::mat4 scale(glm::vec3 factors);
glm::mat4 rotateX(float degrees);
glm::mat4 rotateY(float degrees);
glm::mat4 rotateZ(float degrees);
// A unit shape placed with its +Y axis from `from` to `to`, width scaled by `radius`.
glm::mat4 alongAxis(glm::vec3 from, glm::vec3 to, float radius);

} // namespace SceneGen
