// Preloaded into the demo by the teardown tests: the music position read of frame VANTOR_FAULT_FRAME
// throws, as a failed lookup in the per-frame update would, while earlier frames may still be on the GPU.
#include <bass.h>

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>

extern "C" QWORD BASS_ChannelGetPosition(DWORD handle, DWORD mode) {
    using Read = QWORD (*)(DWORD, DWORD);
    static const Read real = reinterpret_cast<Read>(dlsym(RTLD_NEXT, "BASS_ChannelGetPosition"));
    static const char* const faultFrame = std::getenv("VANTOR_FAULT_FRAME");
    static long frame = 0;
    if (faultFrame != nullptr && ++frame >= std::atol(faultFrame)) {
        throw std::out_of_range("Frame " + std::to_string(frame) + " looked up what is not there!");
    }
    return real(handle, mode);
}
