/*
 * Works out a lamp's shape and shading from distances alone, and blends the steel colours its
 * shades stand for.
 */
#include "tools/picgen/lamp.h"

#include <algorithm>
#include <cmath>

namespace picgen {

LampPixel LampPixelAt(double dx, double dy) {
  const double r = std::sqrt(dx * dx + dy * dy);
  if (r <= kLampRadius) {
    const bool glint = r > kLampRadius - 4.0 && r < kLampRadius - 1.5 && dx < 0 && dy < 0 &&
                       std::abs(dx - dy) < 0.55 * r;
    return glint ? LampPixel{LampPart::kGlint, 0.95} : LampPixel{LampPart::kGlass, 0.0};
  }
  if (r <= kLampRing) {
    // The cosine of the angle to the upper left: 1 there, -1 opposite, so shades run from 0.9 to
    // 0.
    const double light = (-dx - dy) / (r * 1.41421356);
    return {LampPart::kBezel, 0.45 + 0.45 * light};
  }
  return {};
}

Rgb6 BetweenStops(std::span<const Rgb6> stops, double t) {
  // Keeps i + 1 valid at the last stop: with four stops, t = 3 gives i = 2, f = 1.
  const size_t i = std::min(static_cast<size_t>(t), stops.size() - 2);
  const double f = t - i;
  const auto mix = [f](uint8_t a, uint8_t b) {
    return static_cast<uint8_t>(std::lround(a + (b - a) * f));
  };
  return {mix(stops[i].red, stops[i + 1].red), mix(stops[i].green, stops[i + 1].green),
          mix(stops[i].blue, stops[i + 1].blue)};
}

}  // namespace picgen
