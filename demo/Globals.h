#pragma once

#include <cstdint>

// The application's settings: requested by the command line or the dialogue, then replaced by the
// window's framebuffer size during set-up.
extern uint32_t g_ScreenWidth;
extern uint32_t g_ScreenHeight;
extern float g_GammaAdjust;
extern float g_AspectRatio;
