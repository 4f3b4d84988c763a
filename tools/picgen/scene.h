// The intro's default picture: a city on the water at sundown, drawn procedurally.
#pragma once

#include <cstdint>

#include "tools/picgen/picture.h"

namespace picgen {

// Palette indices with a fixed role in the intro.
constexpr uint8_t kBackdropIndex = 0;   // the sky: the raster bars repaint it every scan line
constexpr uint8_t kKickLampIndex = 1;   // flashed red on the music's kick
constexpr uint8_t kSnareLampIndex = 2;  // green, on the snare
constexpr uint8_t kHatLampIndex = 3;    // blue, on the hi-hat
constexpr uint8_t kCreditIndex = 15;    // the ink the BIOS writes the credit line in
// Indices 4 to 14 stay black and unused; the scene itself takes 16 to 255.
constexpr int kFirstSceneIndex = 16;

Picture RenderScene();

}  // namespace picgen
