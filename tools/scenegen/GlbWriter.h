#pragma once

#include "MeshBuilder.h"

#include <string>

namespace SceneGen {

// Writes the scene as glTF binary, one node per mesh so that every mesh keeps its own name when read back.
// Throws std::runtime_error when the exporter fails.
void writeGlb(const SceneFile& scene, const std::string& path);

} // namespace SceneGen
