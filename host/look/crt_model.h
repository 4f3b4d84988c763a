#pragma once
// The crt look's definition: its constants and the tables it computes for a size, shared by its
// CPU renderer (crt.cpp) and its shaders (host/look/gl), so that both give the same picture.
// Internal to host/look.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/look/geometry.h"
#include "host/look/look.h"

namespace host::crt {

inline constexpr double kNarrowSigma = 0.3;  // the dim beam's spread, in lines
inline constexpr double kGrille = 0.3;  // a stripe passes its own gun's light 1 + 2a, others' 1 - a
inline constexpr double kGlow = 0.1;    // the share of light scattered
inline constexpr double kGlowDots = 2;  // how far across it reaches, in dots
inline constexpr int kLinearOne = 65535;  // a plane's unit light
inline constexpr int kWeightOne = 32768;  // a row weight's unity (weights reach about 1.4)
inline constexpr int kSumOne = 32768;     // a row's sum: kLinearOne * kWeightOne >> 16
// The transfer curve is a table of 4096 steps of light: near black, where the curve is
// steepest, a step is under one level of 8 bits.
inline constexpr int kEncodeShift = 3;
inline constexpr std::size_t kLevelSteps = 65536 >> kEncodeShift;

// What the look does across a line and how far down its pattern shows, for a frame and target
// size: lines and stripes show where they are at least two pixels a period apart.
struct Scales {
  float narrow_share = 1;     // of a black line's light, in the narrow beam
  double grille = 0;          // the grille's strength at this size
  std::size_t glow_step = 1;  // pixels between the glow's taps
};
Scales ScalesFor(Size frame, Size target);

// A dot's 8-bit level to its light.
std::array<float, 256> ToLinear();
// A row's sum (shifted by kEncodeShift) to its 8-bit level through the display's (sRGB) curve;
// every sum a row can make, beyond full light white.
std::vector<std::uint8_t> ToLevel();

// The share of each beam's light that falls on each target row.
struct Rows {
  struct Row {
    RowBand lines;            // the lines whose beams reach the row
    std::size_t weights = 0;  // in `weights`: narrow and wide for each line, of kWeightOne
  };
  std::vector<Row> rows;
  std::vector<std::uint16_t> weights;
};
Rows RowsFor(int lines, int rows);

}  // namespace host::crt
