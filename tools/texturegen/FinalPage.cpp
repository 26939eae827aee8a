/*
 * Paints the opaque closing page from back to front: a dark vertical gradient, a fixed star field,
 * a planet rim rising from the bottom edge, then the centred title and credit lines on top.
 */
#include "Images.h"

#include <cmath>

namespace TextureGen {

Canvas drawFinalPage(const Fonts& fonts) {
    Canvas c(HudWidth, HudHeight);
    c.verticalGradient({0.01f, 0.02f, 0.05f, 1.0f}, {0.05f, 0.08f, 0.16f, 1.0f});
    uint32_t state = 2025;
    for (int k = 0; k < 260; ++k) {
        // Linear congruential steps seeded with 2025 give the same stars on every run; bits 16 to
        // 26 of each state (0 to 2047) are scaled to a position, and y is kept in the top 80% of
        // the page.
        state = state * 1664525u + 1013904223u;
        const float x = static_cast<float>(state >> 16 & 2047) / 2047.0f * HudWidth;
        state = state * 1664525u + 1013904223u;
        const float y = static_cast<float>(state >> 16 & 2047) / 2047.0f * HudHeight * 0.8f;
        // Brightness cycles through seven levels, from alpha 0.3 at k % 7 == 0 up to 1.0 at 6;
        // every eleventh star (k = 0, 11, 22, ...) gets the larger radius.
        const float b = 0.3f + 0.7f * static_cast<float>(k % 7) / 6.0f;
        c.disc({x, y}, k % 11 == 0 ? 1.6f : 0.9f, {0.8f, 0.9f, 1.0f, b});
    }
    // The planet's limb rising at the bottom, as seen from the hangar windows.
    const glm::vec2 planet{HudWidth * 0.5f, HudHeight + 1500.0f};
    // The centre lies 1500 below the bottom edge, so the 1600 body shows a cap 100 pixels high;
    // the wider translucent discs must come first, because the opaque body then covers all of them
    // except halo rims 40 and 10 pixels wide.
    c.disc(planet, 1640, {0.1f, 0.25f, 0.55f, 0.25f});
    c.disc(planet, 1610, {0.12f, 0.3f, 0.6f, 0.5f});
    c.disc(planet, 1600, {0.03f, 0.06f, 0.12f, 1.0f});

    const glm::vec4 white{0.95f, 0.97f, 1.0f, 1.0f}, cyan{0.4f, 0.9f, 1.0f, 1.0f},
        grey{0.6f, 0.66f, 0.75f, 1.0f};
    c.text(fonts.sansBold, "Kelvane25", {HudWidth / 2.0f, 250}, 150, white, Align::Center);
    c.line({HudWidth / 2.0f - 300, 290}, {HudWidth / 2.0f + 300, 290}, 2, cyan);
    c.text(fonts.sans, "a real-time demo for Linux and Vulkan", {HudWidth / 2.0f, 335}, 30, grey,
           Align::Center);
    c.text(fonts.mono, "CODE  MUSIC  GRAPHICS", {HudWidth / 2.0f, 420}, 22, cyan, Align::Center);
    c.text(fonts.sans, "the Vantor engine team", {HudWidth / 2.0f, 462}, 34, white, Align::Center);
    c.text(fonts.mono, "thank you for watching", {HudWidth / 2.0f, 540}, 22, grey, Align::Center);
    return c;
}

} // namespace TextureGen
