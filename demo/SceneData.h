#pragma once

#include <cstdint>
#include <vector>

// One imported mesh: its name (from strdup, released with free) and the renderer geometry holding it.
struct ImportedMesh {
    char* name;
    uint32_t geometryId;
};

// One imported material: its name (from strdup, possibly empty) and its diffuse colour.
struct ImportedMaterial {
    char* name;
    float diffuse[3];
};

// The result of importing one scene file; the records are made with new and owned by whoever holds it.
struct SceneData {
    std::vector<ImportedMesh*> meshes;
    std::vector<ImportedMaterial*> materials;
};
