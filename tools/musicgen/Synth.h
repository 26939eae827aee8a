#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace MusicGen {

constexpr int SampleRate = 44100;

// A stereo mix of float samples in which notes are rendered one by one, plus a send bus that gets an
// echo before it joins the mix.
class Mix {
public:
    explicit Mix(double seconds);

    void kick(double at, float gain);
    void snare(double at, float gain);
    void hat(double at, float gain, bool open);
    void crash(double at, float gain);
    // Saw bass through a closing low-pass.
    void bass(double at, double length, int midiNote, float gain);
    // Three detuned saws with a slow swell; `brightness` 0..1 opens the filter.
    void pad(double at, double length, int midiNote, float gain, float brightness);
    // Pulse lead with vibrato, half of it sent to the echo.
    void lead(double at, double length, int midiNote, float gain, float pan);
    // Short plucked square for arpeggios.
    void pluck(double at, int midiNote, float gain, float pan);
    // Noise swell rising into a section change.
    void riser(double at, double length, float gain);

    // Mixes the echo of the send bus in, fades out over the last `fadeSeconds`, limits softly and
    // returns interleaved 16-bit samples.
    std::vector<int16_t> finish(double echoSeconds, double fadeSeconds);

private:
    void add(size_t frame, float value, float pan, float send);
    float noise();

    std::vector<float> left, right, sendLeft, sendRight;
    uint32_t noiseState = 0x2545F491u;
};

double midiToHz(int note);

} // namespace MusicGen
