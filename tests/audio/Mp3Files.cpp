/*
 * Builds test audio. writeWav lays out a 44-byte RIFF header for 16-bit PCM, followed by a 440 Hz
 * sine of amplitude 8000 that repeats the same sample on every channel. makeMp3 writes that WAV
 * beside its output and encodes it with the lame command at 128 kbit/s, throwing when the command
 * fails.
 */
#include "Mp3Files.h"

#include "ChildProcess.h"
#include "Files.h"

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

namespace AudioTest {

namespace {

// Low byte first, as RIFF fields are little-endian.
void put32(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((value >> (8 * i)) & 0xff);
}

void put16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xff);
    out += static_cast<char>((value >> 8) & 0xff);
}

} // namespace

std::filesystem::path writeWav(const TempFolder& folder, const std::string& name, const Tone& tone) {
    // For Tone{44100, 2, 22050}: 22050 × 2 × 2 = 88200 bytes.
    const uint32_t dataBytes = tone.frames * tone.channels * 2;
    std::string wav = "RIFF";
    // 36 counts "WAVE", the 8-byte fmt chunk header, its 16 bytes and the 8-byte data chunk
    // header.
    put32(wav, 36 + dataBytes);
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1); // PCM
    put16(wav, tone.channels);
    put32(wav, tone.rate);
    // Bytes per second: 44100 × 2 × 2 = 176400 for stereo at 44.1 kHz.
    put32(wav, tone.rate * tone.channels * 2);
    put16(wav, tone.channels * 2);
    put16(wav, 16);
    wav += "data";
    put32(wav, dataBytes);
    for (uint32_t i = 0; i < tone.frames; ++i) {
        const auto sample =
            static_cast<int16_t>(8000.0 * std::sin(2.0 * std::numbers::pi * 440.0 * i / tone.rate));
        for (uint32_t c = 0; c < tone.channels; ++c)
            put16(wav, static_cast<uint16_t>(sample));
    }
    const auto path = folder.file(name);
    TestSupport::writeBytes(path, wav);
    return path;
}

std::filesystem::path makeMp3(const TempFolder& folder, const std::string& name, const Tone& tone) {
    const auto wav = writeWav(folder, name + ".wav", tone);
    const auto mp3 = folder.file(name);
    const std::string command = "lame --quiet -b 128 '" + wav.string() + "' '" + mp3.string() + "'";
    if (TestSupport::shell(command) != 0)
        throw std::runtime_error("failed: " + command);
    return mp3;
}

} // namespace AudioTest
