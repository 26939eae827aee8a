// Prints the play position, in seconds, of a stream of the file given, as a program linked with the
// shipped libbass.so sees it; the tests run it with another one first on the library path.
#include "bass.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2 || !BASS_Init(-1, 44100, 0, nullptr, nullptr))
        return 2;
    const HSTREAM stream = BASS_StreamCreateFile(FALSE, argv[1], 0, 0, BASS_STREAM_PRESCAN);
    if (!stream)
        return 3;
    std::printf("%g\n", BASS_ChannelBytes2Seconds(stream, BASS_ChannelGetPosition(stream, BASS_POS_BYTE)));
    BASS_StreamFree(stream);
    BASS_Free();
    return 0;
}
