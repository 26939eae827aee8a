/*
 * Default settings; g_AspectRatio is computed once here from 800 and 600, giving about 1.333.
 */
#include "Globals.h"

uint32_t g_ScreenWidth = 800;
uint32_t g_ScreenHeight = 600;
float g_GammaAdjust = 0.8f;
float g_AspectRatio = static_cast<float>(g_ScreenWidth) / static_cast<float>(g_ScreenHeight);
