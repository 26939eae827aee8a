#include "Decoder.h"

#include <fcntl.h>
#include <mpg123.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace Audio {

namespace {

bool allowOnly16Bit(mpg123_handle* handle) {
    if (mpg123_format_none(handle) != MPG123_OK)
        return false;
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i) {
        if (mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16) != MPG123_OK)
            return false;
    }
    return true;
}

// The length an encoder's info tag declares, or -1 when the file carries none (the length before a scan
// is then only an estimate from the file size).
off_t declaredLength(mpg123_handle* handle) {
    long delay = -1;
    double unused = 0;
    if (mpg123_getstate2(handle, MPG123_ENC_DELAY, &delay, &unused) != MPG123_OK || delay < 0)
        return -1;
    return mpg123_length(handle);
}

} // namespace

std::unique_ptr<Decoder> Decoder::open(const char* path) {
    // Regular files only: a pipe or a device could block the opening or stream without end.
    const int file = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return nullptr;
    struct stat status {};
    int error = MPG123_OK;
    mpg123_handle* handle = nullptr;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || !(handle = mpg123_new(nullptr, &error))) {
        ::close(file);
        return nullptr;
    }
    std::unique_ptr<Decoder> decoder(new Decoder(handle, file));

    // Quiet: the decoder would otherwise report damaged frames on standard error.
    if (mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0) != MPG123_OK ||
        !allowOnly16Bit(handle) || mpg123_open_fd(handle, file) != MPG123_OK)
        return nullptr;

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK || rate <= 0 || channels <= 0)
        return nullptr;
    // Fixed from here on: a later frame at another rate is converted, so byte positions keep one meaning.
    if (mpg123_format_none(handle) != MPG123_OK ||
        mpg123_format(handle, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK)
        return nullptr;

    const off_t declared = declaredLength(handle);
    if (mpg123_scan(handle) != MPG123_OK)
        return nullptr;
    const off_t length = mpg123_length(handle);
    // A file cut short decodes fewer frames than its tag declares (or more, with the gapless trim lost).
    if (length <= 0 || (declared >= 0 && declared != length))
        return nullptr;
    if (!decoder->rewind())
        return nullptr;

    decoder->shape.rate = static_cast<uint32_t>(rate);
    decoder->shape.channels = static_cast<uint32_t>(channels);
    decoder->shape.lengthFrames = static_cast<uint64_t>(length);
    return decoder;
}

Decoder::~Decoder() {
    mpg123_close(handle);
    mpg123_delete(handle);
    ::close(file);
}

size_t Decoder::read(int16_t* samples, size_t frames) {
    const size_t frameBytes = shape.bytesPerFrame();
    auto* out = reinterpret_cast<unsigned char*>(samples);
    size_t filled = 0;
    while (filled < frames * frameBytes) {
        size_t done = 0;
        const int result = mpg123_read(handle, out + filled, frames * frameBytes - filled, &done);
        filled += done;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT)
            break;
        if (done == 0 && result == MPG123_OK)
            break;
    }
    return filled / frameBytes;
}

bool Decoder::rewind() {
    // Opened again rather than sought: after a seek the decoder rounds some samples of the lower sample
    // rates one step differently, and every play should be the file's own decoding from its start.
    mpg123_close(handle);
    return lseek(file, 0, SEEK_SET) == 0 && mpg123_open_fd(handle, file) == MPG123_OK;
}

} // namespace Audio
