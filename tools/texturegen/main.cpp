// Writes the HUD overlays and the closing page into <output dir>/Textures/, in the DejaVu fonts of
// <font dir> (Debian's by default).
#include "Images.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fmt/format.h>

// Exit code 2 means bad arguments and 1 means an exception during generation; the font directory
// is optional.
int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: %s <output dir> [font dir]\n", argv[0]);
        return 2;
    }
    try {
        // A slash is appended so the font file names can be concatenated directly.
        const std::string fontDir =
            argc == 3 ? std::string(argv[2]) + "/" : "/usr/share/fonts/truetype/dejavu/";
        // The fonts load before any directory is created, so an exception from loading them
        // reaches the catch below without leaving anything on disk.
        const TextureGen::Fonts fonts{TextureGen::Font(fontDir + "DejaVuSans.ttf"),
                                      TextureGen::Font(fontDir + "DejaVuSans-Bold.ttf"),
                                      TextureGen::Font(fontDir + "DejaVuSansMono-Bold.ttf")};
        const std::filesystem::path out = std::filesystem::path(argv[1]) / "Textures";
        // This creates any missing parents and does nothing if Textures already exists.
        std::filesystem::create_directories(out);
        for (int i = 0; i < TextureGen::HudCount; ++i)
            TextureGen::drawHud(i, fonts).writePng(
                (out / fmt::format("Kelvane25-hudOverlay_{}.png", i)).string());
        TextureGen::drawFinalPage(fonts).writePng((out / "Kelvane25-finalPage.png").string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "texturegen: %s\n", e.what());
        return 1;
    }
    return 0;
}
