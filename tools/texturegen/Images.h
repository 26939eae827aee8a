#pragma once

#include "Canvas.h"

namespace TextureGen {

struct Fonts {
    Font sans;
    Font sansBold;
    Font mono;
};

constexpr int HudWidth = 1280;
constexpr int HudHeight = 720;
constexpr int HudCount = 8;

// HUD overlay number `index` (0 to 7): mostly transparent, drawn over the picture.
Canvas drawHud(int index, const Fonts& fonts);
// The opaque closing page with the title and the credits.
Canvas drawFinalPage(const Fonts& fonts);

} // namespace TextureGen
