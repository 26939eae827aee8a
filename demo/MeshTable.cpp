/*
 * Maps named meshes of the main scene to their indices in its mesh list, so per-mesh drawing rules
 * can find them.
 */
#include "MeshTable.h"

#include <cstring>

const char* meshNames[MeshTableSize] = {
    "Windshields",   "HumanoidClones", "Vartelo",      "Oskrin",       "Belmuth",
    "Tazzor",        "Nivrel",         "Tube02",       "Cylinder.008", "LowerPlate",
    "Icosphere.001", "Cylinder.017",   "Cylinder.002", "Cylinder.004", "Cylinder.005",
};

// Zero-initialised, so a name that is never found leaves its slot at 0, and isMeshInTable(0) then
// returns the lowest such slot.
uint32_t meshIndex[MeshTableSize] = {};

void initMeshIndexTable(uint32_t* table, const SceneData& scene, uint32_t count, const char** names) {
    for (uint32_t i = 0; i < scene.meshes.size(); ++i) {
        for (uint32_t k = 0; k < count; ++k) {
            if (std::strcmp(scene.meshes[i]->name, names[k]) == 0) {
                table[k] = i;
            }
        }
    }
}

int isMeshInTable(uint32_t mesh) {
    for (uint32_t k = 0; k < MeshTableSize; ++k) {
        if (meshIndex[k] == mesh) {
            return static_cast<int>(k);
        }
    }
    return -1;
}
