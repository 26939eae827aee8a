#pragma once

#include "MeshBuilder.h"

namespace SceneGen {

// The hangar of the space station, with the demo's fifteen named meshes and the room around them.
SceneFile buildStation();
// The floating astronaut the demo places with its object tracks, origin at the waist.
SceneFile buildCharacter();
// The drones that circle high under the hangar roof; mesh 2 is the solid one.
SceneFile buildDrones();

// Parts of a standing humanoid, origin at the waist, facing +Z, about 4 units tall; every part may go
// to the same builder.
struct FigureParts {
    MeshBuilder& suit;
    MeshBuilder& head;
    MeshBuilder& hair;
    MeshBuilder& visor;
    MeshBuilder& arms;
    MeshBuilder& gloves;
    MeshBuilder& legs;
    MeshBuilder& boots;
    MeshBuilder& backpack;
};
// `detail` is the number of segments around round parts.
void buildFigure(const FigureParts& parts, const glm::mat4& place, int detail);

} // namespace SceneGen
