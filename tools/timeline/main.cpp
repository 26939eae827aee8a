// Turns the readable timeline into the demo's track files: timeline <timeline.txt> <output dir>.
#include "Timeline.h"

#include <cstdio>
#include <exception>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <timeline.txt> <output dir>\n", argv[0]);
        return 2;
    }
    try {
        std::ifstream in(argv[1]);
        if (!in)
            throw std::runtime_error(std::string("cannot open ") + argv[1]);
        Timeline::writeTrackFiles(Timeline::parse(in, argv[1]), argv[2], "sync");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "timeline: %s\n", e.what());
        return 1;
    }
    return 0;
}
