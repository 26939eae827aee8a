// Writes the demo's three scene files into <output dir>/Models/.
#include "GlbWriter.h"
#include "Scenes.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv) {
    // A usage error exits with 2, kept apart from a failed build, which exits with 1.
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output dir>\n", argv[0]);
        return 2;
    }
    try {
        const std::filesystem::path models = std::filesystem::path(argv[1]) / "Models";
        // This creates any missing parent folders and does not fail when Models already exists.
        std::filesystem::create_directories(models);
        // The files are written in order, so a throw leaves the earlier files written and skips
        // the later ones.
        SceneGen::writeGlb(SceneGen::buildStation(), (models / "scene01h.glb").string());
        SceneGen::writeGlb(SceneGen::buildCharacter(), (models / "spacegirl.glb").string());
        SceneGen::writeGlb(SceneGen::buildDrones(), (models / "drones.glb").string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "scenegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
