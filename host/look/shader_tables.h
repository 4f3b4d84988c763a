#pragma once
// What the looks' shaders (host/look/gl) read besides the frame, for a frame size and a target
// size: made by the same code as the CPU pipeline's tables, laid out as their textures, so that
// both implementations compute each pixel from the same taps and weights.

#include <array>
#include <cstdint>
#include <vector>

#include "host/look/geometry.h"
#include "host/look/look.h"

namespace host {

struct ShaderTables {
  // Per target pixel, two values: its first dot and the next dot's weight, of 256.
  std::vector<std::int32_t> columns;
  // Per target row, `row_texels` pairs. sharp and smooth: the first line and the next line's
  // weight, of 256. crt: the first line and the number of lines, then the narrow and the wide
  // beam's weight for each of them, of crt::kWeightOne.
  int row_texels = 1;
  std::vector<std::int32_t> rows;

  // crt only.
  float stripe_own = 0, stripe_other = 0;  // the grille's gain less one at full dark
  float narrow_share = 1;                  // of a black line's light, in the narrow beam
  int glow_step = 1;                       // pixels between the glow's taps
  float beam_share = 0, glow_share = 0;    // of a line's light, in its beam and in the glow
  float linear_one = 0;                    // a plane's unit light
  int encode_shift = 0;                    // a row's sum to an index into to_level
  std::array<float, 256> to_linear{};      // a dot's 8-bit level to its light
  std::vector<std::uint8_t> to_level;      // a row's light to its 8-bit level
};

ShaderTables MakeShaderTables(Look look, Size frame, Size target);

}  // namespace host
