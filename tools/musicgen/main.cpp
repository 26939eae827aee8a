// Synthesises the soundtrack and writes it to <output dir>/soundtrack.mp3.
#include "Mp3Writer.h"
#include "Song.h"
#include "Synth.h"

#include <cstdio>
#include <exception>
#include <filesystem>

// Exactly one argument, the output directory, is taken; any other count prints usage and exits
// with 2, apart from the 1 used when generation fails.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output dir>\n", argv[0]);
        return 2;
    }
    try {
        // Creates the directory with any missing parents; one that already exists is not an error.
        std::filesystem::create_directories(argv[1]);
        MusicGen::writeMp3(MusicGen::composeSoundtrack(), MusicGen::SampleRate,
                           (std::filesystem::path(argv[1]) / "soundtrack.mp3").string());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "musicgen: %s\n", e.what());
        return 1;
    }
    return 0;
}
