/*
 * Encodes interleaved stereo samples to MP3 in memory with LAME and writes the result in one go.
 * The encoder is configured, the whole buffer is encoded and flushed into one preallocated byte
 * vector, and the finished tag frame is copied over the start before the bytes reach the file.
 */
#include "Mp3Writer.h"

#include <lame/lame.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace MusicGen {

void writeMp3(const std::vector<int16_t>& interleaved, int sampleRate, const std::string& path) {
    // Holding the encoder with lame_close as its deleter releases it on every throw below.
    const std::unique_ptr<lame_global_flags, int (*)(lame_global_flags*)> lame(lame_init(), lame_close);
    if (!lame)
        throw std::runtime_error("lame_init failed");
    lame_set_in_samplerate(lame.get(), sampleRate);
    lame_set_out_samplerate(lame.get(), sampleRate);
    lame_set_num_channels(lame.get(), 2);
    lame_set_mode(lame.get(), JOINT_STEREO);
    lame_set_brate(lame.get(), 128);
    lame_set_quality(lame.get(), 2);
    lame_set_bWriteVbrTag(lame.get(), 1);
    if (lame_init_params(lame.get()) < 0)
        throw std::runtime_error("lame_init_params failed");

    // Two samples make one frame, so an odd trailing sample is dropped.
    const int frames = static_cast<int>(interleaved.size() / 2);
    // 1.25 bytes per frame plus 7200 covers the encoded data, and 16384 more leaves room for the
    // flush: 1000 frames get 24834 bytes.
    std::vector<unsigned char> mp3(static_cast<size_t>(1.25 * frames + 7200 + 16384));
    const int encoded = lame_encode_buffer_interleaved(lame.get(), const_cast<short*>(interleaved.data()),
                                                       frames, mp3.data(), static_cast<int>(mp3.size()));
    if (encoded < 0)
        throw std::runtime_error("lame_encode_buffer_interleaved failed");
    // The flush writes after the encoded bytes, into whatever space the encode left.
    const int flushed =
        lame_encode_flush(lame.get(), mp3.data() + encoded, static_cast<int>(mp3.size()) - encoded);
    if (flushed < 0)
        throw std::runtime_error("lame_encode_flush failed");
    mp3.resize(static_cast<size_t>(encoded + flushed));

    // The stream starts with a placeholder frame for the tag, which is only known once all is encoded.
    std::vector<unsigned char> tag(4096);
    const size_t tagSize = lame_get_lametag_frame(lame.get(), tag.data(), tag.size());
    // The tag must fit both its scratch buffer and the encoded stream it overwrites.
    if (tagSize == 0 || tagSize > tag.size() || tagSize > mp3.size())
        throw std::runtime_error("lame_get_lametag_frame failed");
    std::copy_n(tag.begin(), tagSize, mp3.begin());

    // The end of the data is written at the close, where a full disk then shows.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(mp3.data()), static_cast<std::streamsize>(mp3.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace MusicGen
