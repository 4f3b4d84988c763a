// The default picture's lamp, as the converter paints it into a picture of one's own too: a
// round glass that is all the lamp's own palette entry (the intro flashes it), a glint on the
// glass at its upper left, and a steel bezel lit from the upper left.
#pragma once

#include <span>

#include "tools/picgen/picture.h"

namespace picgen {

inline constexpr double kLampRadius = 11.0;  // the glass, in pixels
inline constexpr double kLampRing = 13.5;    // the bezel's outer edge

// The steel's colour ramp, from shade 0 (dark) to shade 1 (bright).
inline constexpr Rgb6 kSteelStops[] = {{3, 3, 7}, {12, 12, 20}, {30, 30, 40}, {52, 52, 58}};

enum class LampPart { kOutside, kGlass, kGlint, kBezel };

struct LampPixel {
  LampPart part = LampPart::kOutside;
  double shade = 0.0;  // of the steel, for the glint and the bezel
};

// The part of a lamp at (dx, dy) pixels from its centre.
LampPixel LampPixelAt(double dx, double dy);

// The colour at `t` along evenly spaced stops, 0 the first and stops.size() - 1 the last.
Rgb6 BetweenStops(std::span<const Rgb6> stops, double t);

}  // namespace picgen
