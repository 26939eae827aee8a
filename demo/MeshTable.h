#pragma once

#include "SceneData.h"

#include <cstdint>

constexpr uint32_t MeshTableSize = 15;

// Names of the main scene's meshes that have a drawing rule of their own, by slot.
extern const char* meshNames[MeshTableSize];
// Per slot, the index in the main scene's mesh list of the last mesh bearing that slot's name.
extern uint32_t meshIndex[MeshTableSize];

void initMeshIndexTable(uint32_t* table, const SceneData& scene, uint32_t count, const char** names);

// The lowest slot holding `mesh`, or -1.
int isMeshInTable(uint32_t mesh);
