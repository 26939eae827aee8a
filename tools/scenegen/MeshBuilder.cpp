/*
 * Generates primitive shapes as patches in their own unit space and appends them to a MeshData.
 * Every public shape method fills a Patch and passes it to emit, which moves positions by the
 * transform and normals by its inverse transpose, offsets indices past the mesh's existing
 * vertices, drops triangles of no area and flips any whose winding disagrees with its vertex
 * normals, so generators may wind either way. SceneFile hands out material indices and mesh
 * references for builders; the free helpers wrap glm with angles in degrees.
 */
#include "MeshBuilder.h"

#include <glm/gtc/matrix_transform.hpp>

#include <array>
#include <cmath>
#include <numbers>

namespace SceneGen {

namespace {

constexpr float Tau = 2.0f * std::numbers::pi_v<float>;

// A shape in its own unit space; triangles may come in either winding, emit() turns each one to face
// the way its vertex normals point.
struct Patch {
    std::vector<glm::vec3> positions;
    std::vector<glm::vec3> normals;
    std::vector<glm::vec2> uvs;
    std::vector<glm::uvec3> triangles;

    // All three arrays grow together, so the returned index addresses a vertex's position, normal
    // and uv alike.
    uint32_t add(glm::vec3 p, glm::vec3 n, glm::vec2 uv) {
        positions.push_back(p);
        normals.push_back(n);
        uvs.push_back(uv);
        return static_cast<uint32_t>(positions.size() - 1);
    }
    void face(uint32_t a, uint32_t b, uint32_t c) { triangles.emplace_back(a, b, c); }
    void quad(uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
        face(a, b, c);
        face(a, c, d);
    }
};

void emit(MeshData& mesh, const glm::mat4& transform, const Patch& patch) {
    // The inverse transpose keeps normals perpendicular under non-uniform scale: for scale(2, 1,
    // 1) it is scale(0.5, 1, 1), so a normal tilted towards X tilts less, as the stretched surface
    // does.
    const glm::mat3 normalMatrix = glm::transpose(glm::inverse(glm::mat3(transform)));
    // Patch indices are local; adding base places them after the vertices already in the mesh.
    const auto base = static_cast<uint32_t>(mesh.positions.size());
    std::vector<glm::vec3> positions;
    for (size_t i = 0; i < patch.positions.size(); ++i) {
        positions.push_back(glm::vec3(transform * glm::vec4(patch.positions[i], 1.0f)));
        mesh.positions.push_back(positions.back());
        mesh.normals.push_back(glm::normalize(normalMatrix * patch.normals[i]));
        mesh.uvs.push_back(patch.uvs[i]);
    }
    for (glm::uvec3 t : patch.triangles) {
        // Winding is judged on world positions, so a mirroring transform, which reverses it, is
        // caught here.
        const glm::vec3 geometric =
            glm::cross(positions[t.y] - positions[t.x], positions[t.z] - positions[t.x]);
        // Cone tips and poles give slivers of no area; they would only confuse the normal checks.
        if (glm::length(geometric) < 1e-7f)
            continue;
        // The sum of the three transformed normals gives the side the triangle should face; a
        // negative dot with the geometric normal swaps two corners to make it counter-clockwise
        // from that side.
        const glm::vec3 wanted =
            mesh.normals[base + t.x] + mesh.normals[base + t.y] + mesh.normals[base + t.z];
        if (glm::dot(geometric, wanted) < 0.0f)
            std::swap(t.y, t.z);
        mesh.indices.insert(mesh.indices.end(), {base + t.x, base + t.y, base + t.z});
    }
}

// Four unshared vertices with one normal and uv corners 0 to 1, so neighbouring faces keep hard
// edges.
void flatQuad(Patch& patch, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, glm::vec3 n) {
    patch.quad(patch.add(a, n, {0, 0}), patch.add(b, n, {1, 0}), patch.add(c, n, {1, 1}),
               patch.add(d, n, {0, 1}));
}

Patch unitCube() {
    // Each row is a face normal and two axes in its plane; the centre is half the normal and the
    // corners half an axis either way, so the first face lies at x = 0.5 from (0.5, -0.5, -0.5) to
    // (0.5, 0.5, 0.5).
    static const std::array<std::array<glm::vec3, 3>, 6> faces{{
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}}},
        {{{0, 1, 0}, {0, 0, 1}, {1, 0, 0}}},
        {{{0, -1, 0}, {1, 0, 0}, {0, 0, 1}}},
        {{{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
        {{{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
    }};
    Patch patch;
    for (const auto& [n, u, v] : faces) {
        const glm::vec3 c = 0.5f * n, hu = 0.5f * u, hv = 0.5f * v;
        flatQuad(patch, c - hu - hv, c + hu - hv, c + hu + hv, c - hu + hv, n);
    }
    return patch;
}

// A fan around a centre vertex; the rim has segments + 1 vertices, the last at 2π on top of the
// first, so the final triangle closes the ring. Each vertex gets the flat normal (0, normalY, 0).
void ringCap(Patch& patch, float y, float radius, int segments, float normalY) {
    const uint32_t center = patch.add({0, y, 0}, {0, normalY, 0}, {0.5f, 0.5f});
    std::vector<uint32_t> rim;
    for (int s = 0; s <= segments; ++s) {
        const float a = Tau * static_cast<float>(s) / static_cast<float>(segments);
        rim.push_back(patch.add({radius * std::cos(a), y, radius * std::sin(a)}, {0, normalY, 0},
                                {0.5f + 0.5f * std::cos(a), 0.5f + 0.5f * std::sin(a)}));
    }
    for (int s = 0; s < segments; ++s)
        patch.face(center, rim[s], rim[s + 1]);
}

} // namespace

uint32_t SceneFile::addMaterial(const std::string& name, glm::vec3 diffuse) {
    materials.push_back({name, diffuse});
    return static_cast<uint32_t>(materials.size() - 1);
}

MeshData& SceneFile::addMesh(const std::string& name, uint32_t material) {
    // A deque's push_back leaves references to earlier elements valid, so builders already made
    // keep working.
    meshes.push_back(MeshData{name, material, {}, {}, {}, {}});
    return meshes.back();
}

void MeshBuilder::quad(glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d) {
    Patch patch;
    // The normal from a, b and c lies on the side from which they run counter-clockwise, so emit
    // keeps the given order.
    flatQuad(patch, a, b, c, d, glm::normalize(glm::cross(b - a, c - a)));
    emit(mesh, glm::mat4(1.0f), patch);
}

void MeshBuilder::triangle(glm::vec3 a, glm::vec3 b, glm::vec3 c) {
    Patch patch;
    const glm::vec3 n = glm::normalize(glm::cross(b - a, c - a));
    patch.face(patch.add(a, n, {0, 0}), patch.add(b, n, {1, 0}), patch.add(c, n, {0, 1}));
    emit(mesh, glm::mat4(1.0f), patch);
}

void MeshBuilder::box(const glm::mat4& transform) {
    emit(mesh, transform, unitCube());
}

void MeshBuilder::box(glm::vec3 center, glm::vec3 size) {
    // Scaled first, then moved, so `size` is the full edge length.
    box(translate(center) * scale(size));
}

void MeshBuilder::frustum(const glm::mat4& transform, float r0, float r1, int segments, bool caps) {
    Patch patch;
    // The side normal is the radial direction plus r0 - r1 upwards before normalising: a cone with
    // r0 = 1, r1 = 0 leans its normals 45° up, a cylinder keeps them level.
    const float slope = r0 - r1;
    for (int s = 0; s < segments; ++s) {
        const float a0 = Tau * static_cast<float>(s) / static_cast<float>(segments);
        const float a1 = Tau * static_cast<float>(s + 1) / static_cast<float>(segments);
        const float u0 = static_cast<float>(s) / static_cast<float>(segments);
        const float u1 = static_cast<float>(s + 1) / static_cast<float>(segments);
        const glm::vec3 d0{std::cos(a0), 0, std::sin(a0)}, d1{std::cos(a1), 0, std::sin(a1)};
        const glm::vec3 n0 = glm::normalize(d0 + glm::vec3(0, slope, 0));
        const glm::vec3 n1 = glm::normalize(d1 + glm::vec3(0, slope, 0));
        // Each segment has its own four vertices, but vertices on a shared edge get the same
        // normal, so the sides shade smoothly.
        patch.quad(patch.add(r0 * d0, n0, {u0, 0}), patch.add(r0 * d1, n1, {u1, 0}),
                   patch.add(r1 * d1 + glm::vec3(0, 1, 0), n1, {u1, 1}),
                   patch.add(r1 * d0 + glm::vec3(0, 1, 0), n0, {u0, 1}));
    }
    if (caps) {
        // A zero radius gets no cap; at a cone tip the side triangles collapse and emit drops
        // them.
        if (r0 > 0.0f)
            ringCap(patch, 0.0f, r0, segments, -1.0f);
        if (r1 > 0.0f)
            ringCap(patch, 1.0f, r1, segments, 1.0f);
    }
    emit(mesh, transform, patch);
}

void MeshBuilder::rod(glm::vec3 from, glm::vec3 to, float radius, int segments, bool caps) {
    // alongAxis stretches the unit height to the full from–to span and radius 1 to `radius`.
    cylinder(alongAxis(from, to, radius), segments, caps);
}

void MeshBuilder::sphere(const glm::mat4& transform, int rings, int segments) {
    Patch patch;
    // A grid of (rings + 1) × (segments + 1) vertices, position doubling as normal, with a
    // repeated seam column so u runs 0 to 1; 10 rings by 20 segments give 231 vertices and 200
    // quads, each quad at a pole having one zero-area triangle that emit drops.
    for (int r = 0; r <= rings; ++r) {
        const float v = static_cast<float>(r) / static_cast<float>(rings);
        const float polar = std::numbers::pi_v<float> * v;
        for (int s = 0; s <= segments; ++s) {
            const float u = static_cast<float>(s) / static_cast<float>(segments);
            const glm::vec3 p{std::sin(polar) * std::cos(Tau * u), std::cos(polar),
                              std::sin(polar) * std::sin(Tau * u)};
            patch.add(p, p, {u, v});
        }
    }
    const auto row = static_cast<uint32_t>(segments + 1);
    for (uint32_t r = 0; r < static_cast<uint32_t>(rings); ++r)
        for (uint32_t s = 0; s < static_cast<uint32_t>(segments); ++s)
            patch.quad(r * row + s, r * row + s + 1, (r + 1) * row + s + 1, (r + 1) * row + s);
    emit(mesh, transform, patch);
}

void MeshBuilder::icosphere(const glm::mat4& transform, int subdivisions) {
    // The twelve corners lie on three perpendicular golden-ratio rectangles; normalising puts them
    // on the unit sphere.
    const float t = (1.0f + std::sqrt(5.0f)) / 2.0f;
    std::vector<glm::vec3> corners{{-1, t, 0},  {1, t, 0},  {-1, -t, 0}, {1, -t, 0}, {0, -1, t},  {0, 1, t},
                                   {0, -1, -t}, {0, 1, -t}, {t, 0, -1},  {t, 0, 1},  {-t, 0, -1}, {-t, 0, 1}};
    std::vector<glm::uvec3> faces{{0, 11, 5}, {0, 5, 1},  {0, 1, 7},   {0, 7, 10}, {0, 10, 11},
                                  {1, 5, 9},  {5, 11, 4}, {11, 10, 2}, {10, 7, 6}, {7, 1, 8},
                                  {3, 9, 4},  {3, 4, 2},  {3, 2, 6},   {3, 6, 8},  {3, 8, 9},
                                  {4, 9, 5},  {2, 4, 11}, {6, 2, 10},  {8, 6, 7},  {9, 8, 1}};
    for (auto& c : corners)
        c = glm::normalize(c);
    for (int level = 0; level < subdivisions; ++level) {
        std::vector<glm::uvec3> finer;
        // Midpoints are not shared between neighbouring faces, so corners gathers duplicates; none
        // reach the mesh, as each face below gets its own vertices.
        auto mid = [&](uint32_t a, uint32_t b) {
            corners.push_back(glm::normalize(corners[a] + corners[b]));
            return static_cast<uint32_t>(corners.size() - 1);
        };
        for (glm::uvec3 f : faces) {
            const uint32_t ab = mid(f.x, f.y), bc = mid(f.y, f.z), ca = mid(f.z, f.x);
            // Each triangle becomes four, so n levels give 20 × 4^n faces: 80 for one level, 320
            // for two.
            finer.insert(finer.end(), {{f.x, ab, ca}, {f.y, bc, ab}, {f.z, ca, bc}, {ab, bc, ca}});
        }
        faces = std::move(finer);
    }
    Patch patch;
    for (glm::uvec3 f : faces) {
        const glm::vec3 a = corners[f.x], b = corners[f.y], c = corners[f.z];
        // One normal per face, towards its centroid, gives the flat facets.
        const glm::vec3 n = glm::normalize(a + b + c);
        patch.face(patch.add(a, n, {0, 0}), patch.add(b, n, {1, 0}), patch.add(c, n, {0.5f, 1}));
    }
    emit(mesh, transform, patch);
}

void MeshBuilder::torus(const glm::mat4& transform, float tube, int segments, int sides) {
    Patch patch;
    for (int s = 0; s <= segments; ++s) {
        const float u = static_cast<float>(s) / static_cast<float>(segments);
        const glm::vec3 radial{std::cos(Tau * u), 0, std::sin(Tau * u)};
        for (int k = 0; k <= sides; ++k) {
            const float v = static_cast<float>(k) / static_cast<float>(sides);
            // The tube circle lies in the plane of the radial direction and Y; n is unit, so each
            // vertex sits `tube` from the ring of radius 1.
            const glm::vec3 n = std::cos(Tau * v) * radial + glm::vec3(0, std::sin(Tau * v), 0);
            patch.add(radial + tube * n, n, {u, v});
        }
    }
    // Seams repeat both ways: 14 segments by 5 sides give 15 × 6 = 90 vertices and 70 quads.
    const auto row = static_cast<uint32_t>(sides + 1);
    for (uint32_t s = 0; s < static_cast<uint32_t>(segments); ++s)
        for (uint32_t k = 0; k < static_cast<uint32_t>(sides); ++k)
            patch.quad(s * row + k, (s + 1) * row + k, (s + 1) * row + k + 1, s * row + k + 1);
    emit(mesh, transform, patch);
}

void MeshBuilder::prism(const glm::mat4& transform, const std::vector<glm::vec2>& outline) {
    Patch patch;
    glm::vec2 centroid{0.0f};
    // The centroid is the mean of the outline points; an empty outline adds nothing, since every
    // loop here is skipped.
    for (glm::vec2 p : outline)
        centroid += p / static_cast<float>(outline.size());
    for (size_t i = 0; i < outline.size(); ++i) {
        const glm::vec2 a = outline[i], b = outline[(i + 1) % outline.size()];
        // The edge turned by 90° is flipped when needed to point away from the centroid, so side
        // normals face out whichever way the outline runs.
        glm::vec2 side{b.y - a.y, a.x - b.x};
        if (glm::dot(side, (a + b) * 0.5f - centroid) < 0.0f)
            side = -side;
        const glm::vec3 n = glm::normalize(glm::vec3(side.x, 0, side.y));
        flatQuad(patch, {a.x, 0, a.y}, {b.x, 0, b.y}, {b.x, 1, b.y}, {a.x, 1, a.y}, n);
    }
    for (float y : {0.0f, 1.0f}) {
        std::vector<uint32_t> rim;
        for (glm::vec2 p : outline)
            rim.push_back(patch.add({p.x, y, p.y}, {0, y > 0.5f ? 1.0f : -1.0f, 0}, p));
        // Caps are fans from the first point, which cover the polygon only when it is convex; each
        // cap vertex takes its own XZ as uv.
        for (size_t i = 1; i + 1 < rim.size(); ++i)
            patch.face(rim[0], rim[i], rim[i + 1]);
    }
    emit(mesh, transform, patch);
}

glm::mat4 translate(glm::vec3 offset) {
    return glm::translate(glm::mat4(1.0f), offset);
}
glm::mat4 scale(glm::vec3 factors) {
    return glm::scale(glm::mat4(1.0f), factors);
}
glm::mat4 rotateX(float degrees) {
    return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), {1, 0, 0});
}
glm::mat4 rotateY(float degrees) {
    return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), {0, 1, 0});
}
glm::mat4 rotateZ(float degrees) {
    return glm::rotate(glm::mat4(1.0f), glm::radians(degrees), {0, 0, 1});
}

// Columns are the scaled X, the full axis and the scaled Z, with `from` as origin. From (0, 0, 0)
// to (0, 2, 0) with radius 0.5 the helper is X, giving x = (0, 0, 1), z = (-1, 0, 0) and columns
// (0, 0, 0.5), (0, 2, 0), (-0.5, 0, 0).
glm::mat4 alongAxis(glm::vec3 from, glm::vec3 to, float radius) {
    const glm::vec3 axis = to - from;
    const glm::vec3 y = glm::normalize(axis);
    // Choosing a helper away from the axis keeps the cross product from vanishing.
    const glm::vec3 helper = std::abs(y.y) < 0.9f ? glm::vec3(0, 1, 0) : glm::vec3(1, 0, 0);
    const glm::vec3 x = glm::normalize(glm::cross(helper, y));
    const glm::vec3 z = glm::cross(x, y);
    return glm::mat4(glm::vec4(x * radius, 0), glm::vec4(axis, 0), glm::vec4(z * radius, 0),
                     glm::vec4(from, 1));
}

} // namespace SceneGen
