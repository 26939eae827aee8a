/*
 * Draws the eight mostly transparent HUD overlays, one page function each, all in the same palette
 * of constants and around the shared screen centre. drawHud picks a page from a table by index;
 * each page first calls frame for the corner brackets, the title and the channel number, then adds
 * its own instrument. The randomised readouts use Sequence with a fixed seed, so every run gives
 * the same images. Table slot i is the page whose frame reads channel i + 1.
 */
#include "Images.h"

#include <cmath>
#include <fmt/format.h>

namespace TextureGen {

namespace {

const glm::vec4 Cyan{0.35f, 0.95f, 1.0f, 0.85f};
const glm::vec4 Faint{0.35f, 0.95f, 1.0f, 0.35f};
const glm::vec4 Amber{1.0f, 0.72f, 0.2f, 0.9f};
const glm::vec4 Red{1.0f, 0.25f, 0.2f, 0.9f};
const glm::vec4 Panel{0.02f, 0.12f, 0.16f, 0.45f};
const glm::vec2 Centre{HudWidth / 2.0f, HudHeight / 2.0f};

// Small fixed generator so that the "noise" in the readouts is the same on every run and every libc.
struct Sequence {
    // The seed is set by the caller; the same seed always yields the same series.
    uint32_t state;
    float next() {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give a value in [0, 1).
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

void cornerBrackets(Canvas& c, glm::vec2 min, glm::vec2 max, float arm, float width, glm::vec4 colour) {
    for (glm::vec2 corner : {min, glm::vec2(max.x, min.y), max, glm::vec2(min.x, max.y)}) {
        // The signs turn both arms inward: the min corner draws toward +x and +y, the max corner
        // toward -x and -y, and (max.x, min.y) uses sx = -1, sy = +1.
        const float sx = corner.x == min.x ? 1.0f : -1.0f, sy = corner.y == min.y ? 1.0f : -1.0f;
        c.line(corner, corner + glm::vec2(sx * arm, 0), width, colour);
        c.line(corner, corner + glm::vec2(0, sy * arm), width, colour);
    }
}

void frame(Canvas& c, const Fonts& f, const std::string& title, int page) {
    cornerBrackets(c, {40, 40}, {HudWidth - 40, HudHeight - 40}, 70, 3, Cyan);
    c.text(f.mono, title, {60, 72}, 20, Cyan);
    // The page number is zero-padded to two digits, so page 3 reads "CH03", right-aligned 60
    // pixels from the right edge.
    c.text(f.mono, fmt::format("KLV-25  CH{:02d}", page), {HudWidth - 60.0f, 72}, 20, Cyan, Align::Right);
}

void reticle(Canvas& c, const Fonts& f) {
    frame(c, f, "TARGETING", 1);
    c.arc(Centre, 90, 3, 20, 160, Cyan);
    c.arc(Centre, 90, 3, 200, 340, Cyan);
    c.ring(Centre, 140, 1.5f, Faint);
    // There are 72 ticks at 5 degree steps; d = (sin a, -cos a) points up at a = 0 and turns
    // clockwise with y growing downward, and every sixth tick (every 30 degrees) reaches 18 pixels
    // out instead of 8.
    for (int k = 0; k < 72; ++k) {
        const float a = glm::radians(5.0f * static_cast<float>(k));
        const glm::vec2 d{std::sin(a), -std::cos(a)};
        c.line(Centre + d * 140.0f, Centre + d * (k % 6 == 0 ? 158.0f : 148.0f), 2, Faint);
    }
    for (glm::vec2 d : {glm::vec2(1, 0), glm::vec2(-1, 0), glm::vec2(0, 1), glm::vec2(0, -1)})
        c.line(Centre + d * 30.0f, Centre + d * 70.0f, 3, Cyan);
    c.disc(Centre, 4, Amber);
    c.text(f.mono, "TGT LOCK", Centre + glm::vec2(110, -100), 22, Amber);
    c.text(f.mono, "RNG 0412.7 M", Centre + glm::vec2(110, -74), 18, Cyan);
    c.text(f.mono, "BRG 047", Centre + glm::vec2(110, -52), 18, Cyan);
}

void statusBar(Canvas& c, const Fonts& f) {
    frame(c, f, "HANGAR 01 // DECK C", 2);
    c.fillRect({60, HudHeight - 110.0f}, {520, HudHeight - 60.0f}, Panel);
    c.strokeRect({60, HudHeight - 110.0f}, {520, HudHeight - 60.0f}, 1.5f, Cyan);
    c.text(f.mono, "PWR", {76, HudHeight - 76.0f}, 20, Cyan);
    // Twelve segments, 22 wide and 30 apart from x = 130; only the first nine are lit, which shows
    // three quarters power.
    for (int i = 0; i < 12; ++i)
        c.fillRect({130.0f + 30.0f * i, HudHeight - 98.0f}, {152.0f + 30.0f * i, HudHeight - 72.0f},
                   i < 9 ? Cyan : Faint);
    c.text(f.mono, "T+ 00:07:24", {HudWidth - 60.0f, HudHeight - 70.0f}, 28, Amber, Align::Right);
    c.text(f.mono, "SYNC 100 BPM", {HudWidth - 60.0f, HudHeight - 104.0f}, 18, Cyan, Align::Right);
}

void ladders(Canvas& c, const Fonts& f) {
    frame(c, f, "FLIGHT", 3);
    for (float x : {180.0f, HudWidth - 180.0f}) {
        c.line({x, 170}, {x, HudHeight - 170.0f}, 2, Faint);
        for (int k = 0; k <= 16; ++k) {
            // Seventeen ticks, 23.75 apart, span y 170 to 550 (16 * 23.75 = 380), which is exactly
            // the height of the vertical line.
            const float y = 170.0f + 23.75f * static_cast<float>(k);
            const float len = k % 4 == 0 ? 26.0f : 12.0f;
            // dir points the ticks toward the screen centre, and the labels go on the outer side:
            // the left ladder's labels end 14 pixels left of it and are right-aligned. They read
            // 400 - 25k, so 400 at the top down to 000 at k = 16.
            const float dir = x < Centre.x ? 1.0f : -1.0f;
            c.line({x, y}, {x + dir * len, y}, 2, Cyan);
            if (k % 4 == 0)
                c.text(f.mono, fmt::format("{:03d}", 400 - 25 * k), {x - dir * 14, y + 7}, 18, Cyan,
                       dir > 0 ? Align::Right : Align::Left);
        }
    }
    for (float side : {-1.0f, 1.0f}) {
        const float x = Centre.x + side * 340.0f;
        // The leader runs from the box's inner edge (the box is 55 wide on each side of x) 54
        // pixels toward the centre; for side = -1 it spans x + 60 to x + 114.
        c.line({x - side * 60.0f, Centre.y}, {x - side * 114.0f, Centre.y}, 2, Amber);
        c.strokeRect({x - 55, Centre.y - 18}, {x + 55, Centre.y + 18}, 2, Amber);
        c.text(f.mono, side < 0 ? "ALT 212" : "SPD 088", {x, Centre.y + 7}, 18, Amber, Align::Center);
    }
}

void radar(Canvas& c, const Fonts& f) {
    frame(c, f, "SCAN", 4);
    const glm::vec2 at{HudWidth - 200.0f, HudHeight - 200.0f};
    c.disc(at, 130, Panel);
    for (float r : {40.0f, 85.0f, 130.0f})
        c.ring(at, r, 1.5f, Faint);
    c.line(at - glm::vec2(130, 0), at + glm::vec2(130, 0), 1, Faint);
    c.line(at - glm::vec2(0, 130), at + glm::vec2(0, 130), 1, Faint);
    for (int k = 0; k < 24; ++k) {
        // The sweep wedge has 24 lines from 40 to 86 degrees, and alpha rises 0.03 per line, to
        // 0.69 at the leading edge.
        const float a = glm::radians(40.0f + 2.0f * static_cast<float>(k));
        c.line(at, at + glm::vec2(std::sin(a), -std::cos(a)) * 130.0f, 2,
               glm::vec4(0.35f, 0.95f, 1.0f, 0.03f * static_cast<float>(k)));
    }
    Sequence s{25};
    for (int k = 0; k < 7; ++k) {
        // Contacts fall at any angle and at radius 20 to 125, so a disc of radius 5 stays inside
        // the 130 outer ring; seed 25 fixes their places, and the fourth contact (k == 3) is drawn
        // red.
        const float a = glm::radians(360.0f * s.next()), r = 20.0f + 105.0f * s.next();
        c.disc(at + glm::vec2(std::sin(a), -std::cos(a)) * r, 5, k == 3 ? Red : Amber);
    }
    c.text(f.mono, "CONTACTS 07", at + glm::vec2(-130, -150), 20, Cyan);
}

void readout(Canvas& c, const Fonts& f) {
    frame(c, f, "SYSTEMS", 5);
    const char* labels[] = {"REACTOR", "COOLANT", "O2 MIX", "SHIELD", "HULL", "COMMS"};
    const float values[] = {0.98f, 0.64f, 0.81f, 0.42f, 0.93f, 0.71f};
    c.fillRect({60, 110}, {460, 420}, Panel);
    c.strokeRect({60, 110}, {460, 420}, 1.5f, Faint);
    for (int i = 0; i < 6; ++i) {
        const float y = 150.0f + 48.0f * static_cast<float>(i);
        c.text(f.mono, labels[i], {80, y}, 20, Cyan);
        // The five-wide, one-decimal format turns 0.64 into " 64.0%"; values under 0.5 (here
        // SHIELD at 0.42) switch both the text and the bar to amber.
        c.text(f.mono, fmt::format("{:5.1f}%", 100.0f * values[i]), {440, y}, 20,
               values[i] < 0.5f ? Amber : Cyan, Align::Right);
        c.fillRect({80, y + 10}, {440, y + 16}, Faint);
        // The filled part is 360 * value over the 360 pixel track, and the last row's bar ends at
        // y 406, inside the panel edge at 420.
        c.fillRect({80, y + 10}, {80 + 360 * values[i], y + 16}, values[i] < 0.5f ? Amber : Cyan);
    }
}

void scope(Canvas& c, const Fonts& f) {
    frame(c, f, "AUDIO LINK", 6);
    const float top = HudHeight - 200.0f, bottom = HudHeight - 70.0f, mid = (top + bottom) / 2;
    c.fillRect({60, top}, {HudWidth - 60.0f, bottom}, Panel);
    c.line({60, mid}, {HudWidth - 60.0f, mid}, 1, Faint);
    glm::vec2 last{60, mid};
    // The trace joins points 2 pixels apart, each to the previous one, starting from the panel
    // edge at mid; with t = x / 40 the peak offset is at most 40 + 12 = 52, under the panel's half
    // height of 65.
    for (int x = 62; x <= HudWidth - 62; x += 2) {
        const float t = static_cast<float>(x) / 40.0f;
        const glm::vec2 p{static_cast<float>(x),
                          mid - 40.0f * std::sin(t) * std::cos(t * 0.31f) - 12.0f * std::sin(t * 3.7f)};
        c.line(last, p, 2.5f, Cyan);
        last = p;
    }
    Sequence s{7};
    for (int k = 0; k < 32; ++k) {
        const float x = 80.0f + 18.0f * static_cast<float>(k);
        // Bar heights are 20 plus up to 110, scaled by 1 - k / 40 so the spectrum tapers to the
        // right; the last bar spans x 638 to 650, and every eighth bar is amber.
        const float hgt = 20.0f + 110.0f * s.next() * (1.0f - static_cast<float>(k) / 40.0f);
        c.fillRect({x, 250 - hgt}, {x + 12, 250}, k % 8 == 0 ? Amber : Faint);
    }
    c.text(f.mono, "SPECTRUM", {80, 110}, 18, Cyan);
}

void horizon(Canvas& c, const Fonts& f) {
    frame(c, f, "ATTITUDE", 7);
    for (int k = -3; k <= 3; ++k) {
        const float y = Centre.y + 60.0f * static_cast<float>(k);
        const float half = k == 0 ? 300.0f : 120.0f;
        // Seven pitch lines sit 60 apart, and each leaves a 40 pixel gap on both sides of the
        // centre; the centre line is 300 long on each side and drawn stronger.
        c.line({Centre.x - half, y}, {Centre.x - 40, y}, k == 0 ? 3.0f : 2.0f, k == 0 ? Cyan : Faint);
        c.line({Centre.x + 40, y}, {Centre.x + half, y}, k == 0 ? 3.0f : 2.0f, k == 0 ? Cyan : Faint);
        if (k != 0)
            c.text(f.mono, fmt::format("{}", -10 * k), {Centre.x + half + 12, y + 6}, 16, Faint);
    }
    c.line(Centre + glm::vec2(-30, 0), Centre + glm::vec2(0, 18), 3, Amber);
    c.line(Centre + glm::vec2(30, 0), Centre + glm::vec2(0, 18), 3, Amber);
    for (int k = 0; k <= 24; ++k) {
        const float x = Centre.x - 360.0f + 30.0f * static_cast<float>(k);
        c.line({x, 110}, {x, k % 3 == 0 ? 130.0f : 120.0f}, 2, Cyan);
        if (k % 3 == 0)
            c.text(f.mono, fmt::format("{:03d}", (330 + 5 * k) % 360), {x, 152}, 16, Cyan, Align::Center);
    }
    c.fillRect({Centre.x - 6, 96}, {Centre.x + 6, 104}, Amber);
}

void alert(Canvas& c, const Fonts& f) {
    frame(c, f, "WARNING", 8);
    for (int k = 0; k < 40; ++k) {
        // Stripes start at x = -40 and run to 1520, so the diagonal hazard bands reach past both
        // edges of the 1280 wide page, along the top and the bottom.
        const float x = 40.0f * static_cast<float>(k) - 40.0f;
        c.line({x, HudHeight - 20.0f}, {x + 20, HudHeight - 40.0f}, 9, glm::vec4(1.0f, 0.72f, 0.2f, 0.5f));
        c.line({x, 40}, {x + 20, 20}, 9, glm::vec4(1.0f, 0.72f, 0.2f, 0.5f));
    }
    const glm::vec2 min{Centre.x - 300, Centre.y - 60}, max{Centre.x + 300, Centre.y + 60};
    c.fillRect(min, max, glm::vec4(0.25f, 0.03f, 0.02f, 0.5f));
    c.strokeRect(min, max, 3, Red);
    c.text(f.sansBold, "PROXIMITY ALERT", {Centre.x, Centre.y + 16}, 48, Red, Align::Center);
    c.text(f.mono, "OBJECT CLOSING  -  12.4 M/S", {Centre.x, Centre.y + 95}, 20, Amber, Align::Center);
    for (float x : {min.x - 60, max.x + 60}) {
        const glm::vec2 t{x, Centre.y};
        c.line(t + glm::vec2(0, -30), t + glm::vec2(-26, 18), 4, Red);
        c.line(t + glm::vec2(-26, 18), t + glm::vec2(26, 18), 4, Red);
        c.line(t + glm::vec2(26, 18), t + glm::vec2(0, -30), 4, Red);
        c.text(f.sansBold, "!", t + glm::vec2(0, 12), 28, Red, Align::Center);
    }
}

} // namespace

Canvas drawHud(int index, const Fonts& fonts) {
    // Transparent pixels keep the HUD colour so that filtering at edges does not darken them.
    Canvas c(HudWidth, HudHeight, glm::vec4(0.35f, 0.95f, 1.0f, 0.0f));
    // index must be 0 to HudCount - 1, since it indexes this table directly; the order matches the
    // channel numbers each page passes to frame.
    void (*const pages[HudCount])(Canvas&, const Fonts&) = {reticle, statusBar, ladders, radar,
                                                            readout, scope,     horizon, alert};
    pages[index](c, fonts);
    return c;
}

} // namespace TextureGen
