/*
 * Composes the demo's fixed 50-bar soundtrack into a Mix, note by note. composeSoundtrack walks
 * the bars, finds each bar's section from the boundary constants, and calls helpers that schedule
 * drums, bass, pads, arpeggios and lead phrases for that bar. Chord choice restarts at every
 * section boundary. Crashes, risers, snare rolls and the ending are then added at absolute times,
 * and Mix::finish turns the accumulated buffers into interleaved 16-bit samples.
 */
#include "Song.h"

#include "Synth.h"

#include <array>

namespace MusicGen {

namespace {

// Sections in bars; the demo's scenes change at the same bars (tools/timeline/timeline.txt).
constexpr int IntroEnd = 4, BuildEnd = 8, GrooveEnd = 18, BreakEnd = 26, Build2End = 30, PeakEnd = 38,
              FinaleEnd = 44;
// At 100 bpm a beat is 0.6 s and a bar 2.4 s, so a sixteenth is 0.15 s and two of them make the
// eighth that Note counts in.
constexpr double Step = Beat / 4.0; // a sixteenth

struct Chord {
    int root;               // bass note
    std::array<int, 3> pad; // pad voicing
};

// A minor: i - VI - III - VII, and for the breakdown iv - i - VI - V.
constexpr std::array<Chord, 4> Groove{
    {{45, {57, 60, 64}}, {41, {57, 60, 65}}, {48, {55, 60, 64}}, {43, {55, 59, 62}}}};
constexpr std::array<Chord, 4> Breakdown{
    {{38, {57, 62, 65}}, {45, {57, 60, 64}}, {41, {57, 60, 65}}, {40, {56, 59, 64}}}};

struct Note {
    int step;   // eighths from the start of the phrase
    int length; // in eighths
    int midi;
};

// Four bars of lead over the groove chords, and the peak's answer to it.
const std::vector<Note> Riff{{0, 2, 69},  {2, 1, 72},  {3, 1, 71},  {4, 2, 69},  {6, 2, 64},  {8, 3, 65},
                             {11, 1, 69}, {12, 2, 72}, {14, 2, 74}, {16, 2, 76}, {18, 1, 74}, {19, 1, 72},
                             {20, 2, 71}, {22, 2, 67}, {24, 4, 71}, {28, 2, 74}, {30, 2, 71}};
const std::vector<Note> Answer{{0, 2, 76},  {2, 2, 72},  {4, 2, 69},  {6, 2, 72},  {8, 3, 77},
                               {11, 1, 76}, {12, 4, 72}, {16, 2, 79}, {18, 2, 76}, {20, 2, 72},
                               {22, 2, 76}, {24, 2, 74}, {26, 2, 76}, {28, 4, 79}};
const std::vector<Note> Hymn{{0, 4, 69},  {4, 4, 72},  {8, 6, 74},  {14, 2, 72},
                             {16, 4, 69}, {20, 4, 67}, {24, 6, 68}, {30, 2, 71}};

double barTime(int bar) {
    return bar * Bar;
}

// Plays the phrase from `bar`, cut off where the section ends so that it never runs over other chords.
void phrase(Mix& mix, const std::vector<Note>& notes, int bar, int sectionEnd, float gain,
            int transpose = 0) {
    // A note is kept only if it ends by the section end, with 1e-9 absorbing rounding: the Riff at
    // bar 16 before GrooveEnd 18 has 16 eighths of room, so notes from step 16 on are dropped.
    // Notes sound for 90% of their length, sitting left on beats one and three and right on two
    // and four.
    for (const Note& n : notes)
        if (barTime(bar) + (n.step + n.length) * 2 * Step <= barTime(sectionEnd) + 1e-9)
            mix.lead(barTime(bar) + n.step * 2 * Step, n.length * 2 * Step * 0.9, n.midi + transpose, gain,
                     n.step % 4 < 2 ? -0.2f : 0.2f);
}

// Kicks land on every beat, snares on steps 4 and 12 (beats two and four), and hats on every
// sixteenth, with the off-beat eighths at steps 2, 6, 10 and 14 accented. In odd bars the step 14
// hat is open.
void drums(Mix& mix, int bar, bool snare, bool extraKick, float hatGain) {
    const double t = barTime(bar);
    for (int beat = 0; beat < 4; ++beat)
        mix.kick(t + beat * Beat, 0.9f);
    if (extraKick)
        mix.kick(t + 14 * Step, 0.6f);
    if (snare) {
        mix.snare(t + 4 * Step, 0.55f);
        mix.snare(t + 12 * Step, 0.55f);
    }
    for (int s = 0; s < 16; ++s)
        mix.hat(t + s * Step, (s % 4 == 2 ? 1.0f : 0.35f) * hatGain, s == 14 && bar % 2 == 1);
}

void snareRoll(Mix& mix, int bar, int fromStep, int toStep) {
    // Gain ramps linearly from 0.2 toward 0.6 without reaching it: steps 8 to 16 end at 0.2 + 0.4
    // × 7/8 = 0.55.
    for (int s = fromStep; s < toStep; ++s)
        mix.snare(barTime(bar) + s * Step,
                  0.2f + 0.4f * static_cast<float>(s - fromStep) / (toStep - fromStep));
}

void bassLine(Mix& mix, int bar, const Chord& chord, bool driving) {
    const double t = barTime(bar);
    if (!driving) {
        mix.bass(t, Bar * 0.95, chord.root, 0.5f);
        return;
    }
    // Driving bass plays eighths on the root and jumps an octave on the fourth and eighth of them.
    for (int e = 0; e < 8; ++e)
        mix.bass(t + e * 2 * Step, 2 * Step * 0.8, chord.root + (e % 4 == 3 ? 12 : 0), 0.45f);
}

void padChord(Mix& mix, int bar, const Chord& chord, float gain, float brightness) {
    for (int note : chord.pad)
        mix.pad(barTime(bar), Bar, note, gain, brightness);
}

void arpeggio(Mix& mix, int bar, const Chord& chord, float gain) {
    const std::array<int, 4> pattern{0, 1, 2, 1};
    // Walks the pad notes low, middle, high, middle, an octave up in the bar's second half,
    // alternating sides each sixteenth.
    for (int s = 0; s < 16; ++s)
        mix.pluck(barTime(bar) + s * Step, chord.pad[pattern[s % 4]] + (s >= 8 ? 12 : 0), gain,
                  s % 2 ? 0.5f : -0.5f);
}

} // namespace

std::vector<int16_t> composeSoundtrack() {
    Mix mix(Length);
    for (int bar = 0; bar < Bars; ++bar) {
        // Every section starts its progression from the top.
        int start = 0;
        // The last boundary not after the bar wins, so bar 20 starts from 18 and plays Groove[2],
        // while intro bars keep 0.
        for (int boundary : {IntroEnd, BuildEnd, GrooveEnd, BreakEnd, Build2End, PeakEnd, FinaleEnd})
            start = bar >= boundary ? boundary : start;
        const Chord& groove = Groove[(bar - start) % 4];
        const Chord& soft = Breakdown[(bar - start) % 4];
        if (bar < IntroEnd) {
            // Intro pads brighten from 0.1 to 0.4 over bars 0 to 3, and the arpeggio fades in at
            // 0.05 and 0.1 in bars 2 and 3.
            padChord(mix, bar, groove, 0.12f, 0.1f + 0.1f * bar);
            if (bar >= 2)
                arpeggio(mix, bar, groove, 0.05f * (bar - 1));
        } else if (bar < BuildEnd) {
            drums(mix, bar, bar >= 6, false, 0.12f);
            bassLine(mix, bar, groove, true);
            padChord(mix, bar, groove, 0.12f, 0.45f);
            arpeggio(mix, bar, groove, 0.1f);
        } else if (bar < GrooveEnd) {
            drums(mix, bar, true, false, 0.15f);
            bassLine(mix, bar, groove, true);
            padChord(mix, bar, groove, 0.1f, 0.6f);
            // The four-bar riff starts at bars 8, 12 and 16, and phrase cuts the last copy to two
            // bars.
            if ((bar - BuildEnd) % 4 == 0)
                phrase(mix, Riff, bar, GrooveEnd, 0.16f);
        } else if (bar < BreakEnd) {
            padChord(mix, bar, soft, 0.14f, 0.25f);
            bassLine(mix, bar, soft, false);
            if (bar >= 22)
                for (int s = 2; s < 16; s += 4)
                    mix.hat(barTime(bar) + s * Step, 0.1f, false);
            // The hymn plays an octave down at bars 18 and 22.
            if ((bar - GrooveEnd) % 4 == 0)
                phrase(mix, Hymn, bar, BreakEnd, 0.13f, -12);
        } else if (bar < Build2End) {
            // Hats and pad brightness climb each bar of the second build, from 0.1 to 0.16 and
            // from 0.3 to 0.6.
            drums(mix, bar, false, false, 0.1f + 0.02f * (bar - BreakEnd));
            bassLine(mix, bar, groove, true);
            padChord(mix, bar, groove, 0.1f, 0.3f + 0.1f * (bar - BreakEnd));
            arpeggio(mix, bar, groove, 0.1f);
        } else if (bar < PeakEnd) {
            drums(mix, bar, true, true, 0.17f);
            bassLine(mix, bar, groove, true);
            padChord(mix, bar, groove, 0.1f, 0.75f);
            arpeggio(mix, bar, groove, 0.06f);
            if ((bar - Build2End) % 4 == 0)
                phrase(mix, Answer, bar, PeakEnd, 0.17f);
        } else if (bar < FinaleEnd) {
            drums(mix, bar, true, false, 0.15f);
            bassLine(mix, bar, groove, true);
            padChord(mix, bar, groove, 0.1f, 0.6f);
            if ((bar - PeakEnd) % 4 == 0)
                phrase(mix, Riff, bar, FinaleEnd, 0.16f);
        }
    }
    // Crashes mark the section changes and, in the grooves, every two bars where the shots change.
    for (int bar : {IntroEnd, BuildEnd, 10, 12, 14, 16, Build2End, 34, PeakEnd})
        mix.crash(barTime(bar),
                  bar == IntroEnd || bar == BuildEnd || bar == Build2End || bar == PeakEnd ? 0.35f : 0.2f);
    mix.riser(barTime(IntroEnd - 1), Bar, 0.25f);
    mix.riser(barTime(BreakEnd - 1), Bar, 0.25f);
    mix.riser(barTime(Build2End - 2), 2 * Bar, 0.3f);
    // Rolls fill the second half of bar 7, all of bar 29 and the last beat of bar 37, each leading
    // into the next section.
    snareRoll(mix, BuildEnd - 1, 8, 16);
    snareRoll(mix, Build2End - 1, 0, 16);
    snareRoll(mix, PeakEnd - 1, 12, 16);

    // The ending: a fill, one last hit on the third beat of bar 44 (106.8 s) just before the closing
    // page, and the chord left ringing under it.
    snareRoll(mix, FinaleEnd, 0, 8);
    const double hit = barTime(FinaleEnd) + 2 * Beat;
    mix.kick(hit, 1.0f);
    mix.crash(hit, 0.45f);
    mix.bass(hit, 4 * Bar, 33, 0.5f);
    // The pad lasts Length - hit - 2 = 11.2 s, and its 0.8 s release ends at 118.8 s, inside the
    // 120 s buffer.
    for (int note : {57, 60, 64, 69})
        mix.pad(hit, Length - hit - 2.0, note, 0.13f, 0.5f);
    for (int bar = FinaleEnd + 1; bar < Bars - 1; ++bar)
        for (int s = 0; s < 16; s += 3)
            mix.pluck(barTime(bar) + s * Step, Groove[0].pad[s % 3] + 12, 0.05f, s % 2 ? 0.6f : -0.6f);
    // Echo repeats every three sixteenths (0.45 s), and the last 6 s fade out.
    return mix.finish(3 * Step, 6.0);
}

} // namespace MusicGen
