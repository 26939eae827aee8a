/*
 * Renders the soundtrack's instruments into float buffers and mixes them down. Each voice computes
 * its samples from the time since its own start, shapes them with OnePole filters, and passes
 * every sample to add. add pans it at constant power into the dry left and right buffers and,
 * scaled, into the send buffers. finish runs a ping-pong echo on the sends, soft-clips, fades and
 * converts to interleaved 16-bit. The noise voices share noiseState, so adding or reordering calls
 * changes the noise of every later voice.
 */
#include "Synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace MusicGen {

namespace {

constexpr double Tau = 2.0 * std::numbers::pi;

size_t frameAt(double seconds) {
    return static_cast<size_t>(std::llround(seconds * SampleRate));
}

// Band-limited enough for these tempos: a naive saw softened by the filters that follow it.
double saw(double phase) {
    // phase - floor(phase + 0.5) lies in [-0.5, 0.5), so the saw spans [-1, 1) once per cycle:
    // phase 0.75 gives -0.5.
    return 2.0 * (phase - std::floor(phase + 0.5));
}

struct OnePole {
    double state = 0.0;
    double run(double in, double cutoffHz) {
        // Exponential smoothing toward the input. Subtracting the result from the input, as the
        // noise voices do, keeps the highs instead.
        const double a = 1.0 - std::exp(-Tau * std::min(cutoffHz, 18000.0) / SampleRate);
        state += a * (in - state);
        return state;
    }
};

} // namespace

double midiToHz(int note) {
    return 440.0 * std::pow(2.0, (note - 69) / 12.0);
}

Mix::Mix(double seconds)
    : left(frameAt(seconds)), right(left.size()), sendLeft(left.size()), sendRight(left.size()) {}

float Mix::noise() {
    noiseState ^= noiseState << 13;
    noiseState ^= noiseState >> 17;
    noiseState ^= noiseState << 5;
    // Dividing by 2^31 and subtracting 1 maps a state in [0, 2^32) onto [-1, 1).
    return static_cast<float>(noiseState) / 2147483648.0f - 1.0f;
}

void Mix::add(size_t frame, float value, float pan, float send) {
    // Samples past the end are dropped, so voices near the end are cut off.
    if (frame >= left.size())
        return;
    // Pan -1 puts everything left, and pan 0 gives each side value × 0.707, so the total power
    // stays value squared.
    const float l = value * std::sqrt(0.5f * (1.0f - pan)), r = value * std::sqrt(0.5f * (1.0f + pan));
    left[frame] += l;
    right[frame] += r;
    sendLeft[frame] += l * send;
    sendRight[frame] += r * send;
}

void Mix::kick(double at, float gain) {
    const size_t start = frameAt(at);
    double phase = 0.0;
    for (size_t i = 0; i < frameAt(0.45); ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        // Pitch sweeps from 155 Hz down toward 45 Hz, and accumulating the phase per frame lets
        // the frequency change without breaks.
        phase += (45.0 + 110.0 * std::exp(-t * 28.0)) / SampleRate;
        const double click = i < 90 ? 0.3 * std::exp(-static_cast<double>(i) / 20.0) : 0.0;
        add(start + i, gain * static_cast<float>(std::sin(Tau * phase) * std::exp(-t * 7.0) + click), 0.0f,
            0.0f);
    }
}

void Mix::snare(double at, float gain) {
    const size_t start = frameAt(at);
    OnePole body, low;
    for (size_t i = 0; i < frameAt(0.3); ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        const double n = noise();
        // Noise minus its 1800 Hz low-pass keeps the highs, which the 9000 Hz pass then softens
        // before a 185 Hz tone is added.
        const double bright = n - low.run(n, 1800.0);
        const double tone = std::sin(Tau * 185.0 * t) * std::exp(-t * 30.0);
        add(start + i, gain * static_cast<float>(body.run(bright, 9000.0) * std::exp(-t * 16.0) + 0.5 * tone),
            0.05f, 0.15f);
    }
}

void Mix::hat(double at, float gain, bool open) {
    const size_t start = frameAt(at);
    OnePole low;
    const double decay = open ? 9.0 : 55.0;
    for (size_t i = 0; i < frameAt(open ? 0.35 : 0.08); ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        const double n = noise();
        add(start + i, gain * static_cast<float>((n - low.run(n, 7000.0)) * std::exp(-t * decay)), 0.35f,
            0.0f);
    }
}

void Mix::crash(double at, float gain) {
    const size_t start = frameAt(at);
    OnePole low;
    for (size_t i = 0; i < frameAt(2.2); ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        const double n = noise();
        add(start + i, gain * static_cast<float>((n - low.run(n, 4000.0)) * std::exp(-t * 2.2)), -0.3f, 0.3f);
    }
}

void Mix::bass(double at, double length, int midiNote, float gain) {
    const size_t start = frameAt(at), count = frameAt(length);
    const double hz = midiToHz(midiNote);
    OnePole a, b;
    for (size_t i = 0; i < count + frameAt(0.02); ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        // A 2.5 ms attack, then after count frames a 20 ms linear ramp down to zero.
        const double env = std::min(1.0, t * 400.0) * (i < count ? 1.0 : 1.0 - (t - length) / 0.02);
        const double raw = 0.7 * saw(hz * t) + 0.5 * std::sin(Tau * hz * 0.5 * t);
        // Both poles share a cutoff that closes from 1580 Hz toward 180 Hz, so each note starts
        // bright.
        const double cutoff = 180.0 + 1400.0 * std::exp(-t * 12.0);
        add(start + i, gain * static_cast<float>(b.run(a.run(raw, cutoff), cutoff) * env), 0.0f, 0.0f);
    }
}

void Mix::pad(double at, double length, int midiNote, float gain, float brightness) {
    const size_t start = frameAt(at), count = frameAt(length + 0.8);
    const double hz = midiToHz(midiNote);
    OnePole fl, fr;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        const double attack = std::min(1.0, t / 0.6);
        const double release = t < length ? 1.0 : std::max(0.0, 1.0 - (t - length) / 0.8);
        // Two saws per side, each detuned differently, widen the sound, and the phase offsets keep
        // them from starting in step.
        const double l = saw(hz * 0.997 * t) + saw(hz * 1.006 * t + 0.3);
        const double r = saw(hz * 1.003 * t + 0.6) + saw(hz * 0.994 * t + 0.1);
        // Brightness sets the centre cutoff, 0.5 giving 1700 Hz, and a 0.25 Hz wobble moves it 300
        // Hz either way.
        const double cutoff = 400.0 + 2600.0 * brightness + 300.0 * std::sin(Tau * 0.25 * t);
        const double env = gain * attack * release * 0.5;
        const float vl = static_cast<float>(fl.run(l, cutoff) * env),
                    vr = static_cast<float>(fr.run(r, cutoff) * env);
        add(start + i, vl, -0.6f, 0.25f);
        add(start + i, vr, 0.6f, 0.25f);
    }
}

void Mix::lead(double at, double length, int midiNote, float gain, float pan) {
    const size_t start = frameAt(at), count = frameAt(length + 0.15);
    const double hz = midiToHz(midiNote);
    OnePole f;
    double phase = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        const double vibrato = 1.0 + 0.006 * std::sin(Tau * 5.5 * t) * std::min(1.0, t / 0.3);
        phase += hz * vibrato / SampleRate;
        // The pulse is high for 30% of each cycle. The envelope settles from 1 to 0.7 over 0.5 s
        // and releases from 0.7 over 0.15 s.
        const double pulse = (phase - std::floor(phase)) < 0.3 ? 1.0 : -1.0;
        const double env =
            std::min(1.0, t * 150.0) * (t < length ? 1.0 - 0.3 * std::min(1.0, t / 0.5)
                                                   : 0.7 * std::max(0.0, 1.0 - (t - length) / 0.15));
        add(start + i, gain * static_cast<float>(f.run(pulse, 3200.0) * env), pan, 0.5f);
    }
}

void Mix::pluck(double at, int midiNote, float gain, float pan) {
    const size_t start = frameAt(at);
    const double hz = midiToHz(midiNote);
    OnePole f;
    for (size_t i = 0; i < frameAt(0.3); ++i) {
        const double t = static_cast<double>(i) / SampleRate;
        const double square = std::sin(Tau * hz * t) > 0.0 ? 1.0 : -1.0;
        add(start + i,
            gain *
                static_cast<float>(f.run(square, 600.0 + 5000.0 * std::exp(-t * 20.0)) * std::exp(-t * 9.0)),
            pan, 0.4f);
    }
}

void Mix::riser(double at, double length, float gain) {
    const size_t start = frameAt(at), count = frameAt(length);
    OnePole f;
    for (size_t i = 0; i < count; ++i) {
        // x runs from 0 to just under 1, and both cutoff and level follow x squared, so the swell
        // speeds up.
        const double x = static_cast<double>(i) / static_cast<double>(count);
        add(start + i, gain * static_cast<float>(f.run(noise(), 300.0 + 8000.0 * x * x) * x * x), 0.0f, 0.3f);
    }
}

std::vector<int16_t> Mix::finish(double echoSeconds, double fadeSeconds) {
    // Ping-pong echo: each repeat crosses to the other side and comes back quieter.
    const size_t delay = frameAt(echoSeconds), fadeFrames = frameAt(fadeSeconds);
    std::vector<float> echoLeft(left.size()), echoRight(left.size());
    // Each echo crosses sides, and later repeats feed back at 0.45: a left send returns right
    // after one delay at 1, left after two at 0.45, and right after three at 0.2025.
    for (size_t i = delay; i < left.size(); ++i) {
        echoLeft[i] = sendRight[i - delay] + 0.45f * echoRight[i - delay];
        echoRight[i] = sendLeft[i - delay] + 0.45f * echoLeft[i - delay];
    }
    const size_t fadeFrom = left.size() - fadeFrames;
    std::vector<int16_t> out(left.size() * 2);
    for (size_t i = 0; i < left.size(); ++i) {
        const double fade =
            i < fadeFrom ? 1.0 : 1.0 - static_cast<double>(i - fadeFrom) / static_cast<double>(fadeFrames);
        // tanh soft-clips the sum into (-1, 1), so scaling by 32000 keeps every sample inside
        // int16.
        const double l = std::tanh(0.9 * (left[i] + 0.35f * echoLeft[i])) * fade;
        const double r = std::tanh(0.9 * (right[i] + 0.35f * echoRight[i])) * fade;
        out[2 * i] = static_cast<int16_t>(std::lround(l * 32000.0));
        out[2 * i + 1] = static_cast<int16_t>(std::lround(r * 32000.0));
    }
    return out;
}

} // namespace MusicGen
