#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct mpg123_handle_struct;

namespace Audio {

// A decoded stream's shape: 16-bit signed samples in native byte order, channels interleaved.
struct StreamFormat {
    uint32_t rate = 0;
    uint32_t channels = 0;
    uint64_t lengthFrames = 0;

    uint32_t bytesPerFrame() const { return channels * 2; }
};

// An MP3 file opened and scanned whole, so that its length is exact (encoder delay and padding removed).
class Decoder {
public:
    // Null when the file cannot be read, is no regular file, holds no MPEG audio, or ends before the length
    // its header declares.
    static std::unique_ptr<Decoder> open(const char* path);
    ~Decoder();

    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    const StreamFormat& format() const { return shape; }

    // Decodes up to `frames` frames into `samples`; the number decoded, 0 at the end (or on a decoding
    // error).
    size_t read(int16_t* samples, size_t frames);
    bool rewind();

private:
    Decoder(mpg123_handle_struct* handle, int file) : handle(handle), file(file) {}

    mpg123_handle_struct* handle;
    int file;
    StreamFormat shape;
};

} // namespace Audio
