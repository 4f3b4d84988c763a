#include "tools/picgen/scene.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <vector>

#include "tools/picgen/lamp.h"

namespace picgen {
namespace {

// The scene is first drawn as materials with a shade from 0 (dark) to 1 (bright); each
// material owns a colour ramp of the palette, and the shade picks a step of it through an
// ordered dither.
enum class Material : uint8_t {
  kSky,
  kSun,
  kMountain,
  kFarCity,
  kNearCity,
  kRim,  // the sun catching edges that face it
  kWarmWindow,
  kCoolWindow,
  kSteel,
  kKickLamp,
  kSnareLamp,
  kHatLamp,
  kWater,
  kSunInWater,
  kMountainInWater,
  kCityInWater,
  kWindowInWater,
};

struct Sample {
  Material material = Material::kSky;
  double shade = 0.0;
};

struct Ramp {
  Material material;
  int first;
  int count;
  std::vector<Rgb6> stops;  // from shade 0 to shade 1, evenly spaced
};

// The busiest materials sit below C0h, where a lone pixel costs one byte in the file.
const Ramp kRamps[] = {
    {Material::kSun, 16, 32, {{52, 6, 34}, {60, 16, 28}, {63, 34, 14}, {63, 50, 16}, {63, 61, 34}}},
    {Material::kMountain, 48, 20, {{4, 2, 11}, {12, 5, 22}, {24, 11, 34}, {38, 20, 44}}},
    {Material::kFarCity, 68, 20, {{5, 4, 15}, {12, 8, 24}, {22, 14, 32}}},
    {Material::kNearCity, 88, 28, {{1, 1, 4}, {4, 3, 11}, {10, 8, 20}, {18, 14, 30}}},
    {Material::kRim, 116, 16, {{22, 8, 24}, {44, 16, 26}, {62, 36, 26}, {63, 54, 40}}},
    {Material::kWarmWindow, 132, 10, {{26, 16, 4}, {46, 34, 10}, {63, 52, 24}, {63, 62, 44}}},
    {Material::kCoolWindow, 142, 8, {{4, 16, 26}, {14, 36, 48}, {36, 56, 63}}},
    {Material::kSteel, 150, 14, {std::begin(kSteelStops), std::end(kSteelStops)}},
    {Material::kWater, 164, 24, {{1, 1, 6}, {3, 5, 14}, {8, 12, 24}, {16, 20, 34}}},
    {Material::kSunInWater, 188, 24, {{30, 5, 26}, {46, 14, 28}, {58, 32, 18}, {63, 52, 26}}},
    {Material::kMountainInWater, 212, 12, {{3, 2, 9}, {9, 4, 18}, {18, 9, 28}}},
    {Material::kCityInWater, 224, 20, {{1, 1, 5}, {4, 3, 12}, {10, 7, 20}, {30, 14, 26}}},
    {Material::kWindowInWater, 244, 12, {{18, 10, 6}, {38, 28, 12}, {58, 48, 24}}},
};

constexpr int kWaterline = 136;  // first row of water; the city stands on row 135
constexpr double kSunX = 160.0;
constexpr double kSunY = 84.0;
constexpr double kSunRadius = 44.0;

// Deterministic all the way down: integer hashing for randomness, and a sine of our own so the
// picture does not depend on the maths library's last bit.
uint32_t Hash(uint32_t a, uint32_t b = 0, uint32_t c = 0) {
  uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u) * 0x85ebca77u ^ (c + 0x165667b1u) * 0xc2b2ae3du;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  h ^= h >> 15;
  return h;
}

double Unit(uint32_t h) {
  return (h >> 8) / 16777216.0;
}  // [0, 1)

// sin(2 pi turns), by its Taylor series on the reduced angle.
double Wave(double turns) {
  double t = turns - std::floor(turns);  // [0, 1)
  if (t > 0.5) t -= 1.0;                 // [-0.5, 0.5]
  double x = t * 2.0 * 3.14159265358979323846;
  if (x > 1.5707963267948966) x = 3.14159265358979323846 - x;
  if (x < -1.5707963267948966) x = -3.14159265358979323846 - x;
  const double x2 = x * x;
  return x * (1 - x2 / 6 * (1 - x2 / 20 * (1 - x2 / 42 * (1 - x2 / 72 * (1 - x2 / 110)))));
}

double Smooth(double t) {
  return t * t * (3 - 2 * t);
}

// Value noise on the integer lattice, in [0, 1).
double Noise(double x, double y, uint32_t seed) {
  const double fx = std::floor(x);
  const double fy = std::floor(y);
  const auto ix = static_cast<uint32_t>(static_cast<int32_t>(fx));
  const auto iy = static_cast<uint32_t>(static_cast<int32_t>(fy));
  const double tx = Smooth(x - fx);
  const double ty = Smooth(y - fy);
  const double a = Unit(Hash(ix, iy, seed));
  const double b = Unit(Hash(ix + 1, iy, seed));
  const double c = Unit(Hash(ix, iy + 1, seed));
  const double d = Unit(Hash(ix + 1, iy + 1, seed));
  return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

double Fractal(double x, double y, uint32_t seed, int octaves) {
  double sum = 0.0;
  double weight = 0.5;
  double total = 0.0;
  for (int i = 0; i < octaves; ++i) {
    sum += weight * Noise(x, y, seed + i);
    total += weight;
    weight *= 0.5;
    x *= 2.0;
    y *= 2.0;
  }
  return sum / total;
}

double Clamp01(double v) {
  return std::clamp(v, 0.0, 1.0);
}

class Canvas {
 public:
  Canvas() : samples_(kWidth * kHeight) {}
  Sample& At(int x, int y) { return samples_[y * kWidth + x]; }
  const Sample& At(int x, int y) const { return samples_[y * kWidth + x]; }
  void Put(int x, int y, Material material, double shade) {
    if (x < 0 || x >= kWidth || y < 0 || y >= kHeight) return;
    At(x, y) = {material, Clamp01(shade)};
  }

 private:
  std::vector<Sample> samples_;
};

// A sun with the bands of a sundown cut into its lower half; the cuts are sky, so the bars show
// through them.
void DrawSun(Canvas& canvas) {
  for (int y = static_cast<int>(kSunY - kSunRadius); y < kWaterline; ++y) {
    const double dy = y + 0.5 - kSunY;
    const double band = y - (kSunY - 12.0);
    if (band >= 0.0) {
      const int period = 8;
      const double gap = 1.0 + band / 10.0;
      if (std::fmod(band, period) >= period - gap) continue;
    }
    for (int x = 0; x < kWidth; ++x) {
      const double dx = x + 0.5 - kSunX;
      if (dx * dx + dy * dy > kSunRadius * kSunRadius) continue;
      const double height = (kSunY + kSunRadius - (y + 0.5)) / (2 * kSunRadius);
      canvas.Put(x, y, Material::kSun, height * 1.05 - 0.03);
    }
  }
}

// A far range, peaking on either side of the sun and dipping in front of it.
int MountainTop(int x) {
  const double left = (x - 70.0) / 80.0;
  const double right = (x - 258.0) / 70.0;
  const double envelope =
      44.0 * std::max(0.0, 1.0 - left * left) + 50.0 * std::max(0.0, 1.0 - right * right) + 10.0;
  const double rough = Fractal(x / 22.0, 3.5, 11, 5) - 0.5;
  return static_cast<int>(kWaterline - 8 - envelope - rough * 22.0);
}

void DrawMountains(Canvas& canvas) {
  for (int x = 0; x < kWidth; ++x) {
    const int top = MountainTop(x);
    const int slope = MountainTop(x + 1) - MountainTop(x - 1);
    // Backlit by the sun: faces turned towards it catch a little light, the rest lies in haze
    // that thickens towards the water.
    const double towards_sun = (x < kSunX ? -slope : slope) * 0.08;
    for (int y = std::max(top, 0); y < kWaterline; ++y) {
      const double depth = (y - top) / static_cast<double>(kWaterline - top + 1);
      const double streak = Fractal(x / 3.0, y / 9.0, 23, 3) - 0.5;
      double shade = 0.62 - 0.5 * depth + towards_sun + streak * 0.18 + depth * depth * 0.45;
      if (y == top) {
        const double near_sun = 1.0 - std::min(1.0, std::abs(x - kSunX) / 150.0);
        canvas.Put(x, y, Material::kRim, 0.15 + 0.6 * near_sun * near_sun);
        continue;
      }
      canvas.Put(x, y, Material::kMountain, shade);
    }
  }
}

void DrawFarCity(Canvas& canvas) {
  int x = -3;
  uint32_t n = 0;
  while (x < kWidth) {
    const uint32_t h = Hash(n++, 0xfa);
    const int width = 5 + static_cast<int>(h % 11);
    const int top = 112 + static_cast<int>((h >> 8) % 14) - (std::abs(x - 160) > 70 ? 6 : 0);
    for (int y = top; y < kWaterline; ++y) {
      for (int i = 0; i < width; ++i) {
        const double haze = (y - top) / static_cast<double>(kWaterline - top);
        const uint32_t w = Hash(x + i, y, 0xf1);
        const bool window =
            i > 0 && i < width - 1 && (y - top) % 3 == 2 && (x + i) % 2 == 0 && w % 100 < 14;
        if (window) {
          canvas.Put(x + i, y, Material::kWarmWindow, 0.05 + Unit(w) * 0.35);
        } else {
          canvas.Put(x + i, y, Material::kFarCity, 0.75 - 0.35 * haze + (i == 0 ? 0.15 : 0.0));
        }
      }
    }
    x += width + static_cast<int>((h >> 16) % 3);
  }
}

struct Lamp {
  Material material;
  int x;
  int y;
};

// The three flashing signs, one to a landmark tower, low enough to be mirrored in the water.
const Lamp kLamps[] = {
    {Material::kKickLamp, 58, 86},
    {Material::kSnareLamp, 219, 98},
    {Material::kHatLamp, 285, 80},
};

struct Building {
  int left;
  int width;
  int top;
  int crown;    // rows of a narrower top section, 0 for none
  int antenna;  // height of a mast on the roof, 0 for none
  int density;  // lit windows, percent
  uint32_t seed;
};

std::vector<Building> PlanNearCity() {
  // Landmarks first; the gaps between them are filled with lower blocks, lowest in front of the
  // sun so it stays in view.
  const Building landmarks[] = {
      {42, 33, 50, 14, 16, 22, 1},
      {205, 29, 70, 0, 10, 30, 2},
      {266, 38, 44, 16, 0, 26, 3},
  };
  std::vector<Building> plan;
  int x = -4;
  uint32_t n = 0;
  for (const Building& landmark : landmarks) {
    while (x < landmark.left - 6) {
      const uint32_t h = Hash(n++, 0xc1);
      int width = 10 + static_cast<int>(h % 16);
      if (landmark.left - x - width < 6) width = landmark.left - x - 1;
      const double from_sun = std::abs(x + width / 2.0 - kSunX) / 160.0;
      const int top = 124 - static_cast<int>(from_sun * 24.0) + static_cast<int>((h >> 8) % 12) - 6;
      const int crown = top < 100 && (h >> 20) % 3 == 0 ? 6 + static_cast<int>((h >> 22) % 6) : 0;
      const int antenna = (h >> 12) % 4 == 0 ? 4 + static_cast<int>((h >> 14) % 10) : 0;
      plan.push_back({x, width, top, crown, antenna, 10 + static_cast<int>((h >> 24) % 30), h});
      x += width + static_cast<int>((h >> 28) % 2);
    }
    plan.push_back(landmark);
    x = landmark.left + landmark.width + 1;
  }
  while (x < kWidth) {
    const uint32_t h = Hash(n++, 0xc2);
    const int width = 10 + static_cast<int>(h % 14);
    const int top = 96 + static_cast<int>((h >> 8) % 18);
    plan.push_back({x, width, top, 0, 0, 10 + static_cast<int>((h >> 24) % 30), h});
    x += width + 1;
  }
  return plan;
}

bool InLampHousing(int x, int y) {
  for (const Lamp& lamp : kLamps) {
    const double dx = x + 0.5 - lamp.x;
    const double dy = y + 0.5 - lamp.y;
    if (dx * dx + dy * dy <= (kLampRing + 1.5) * (kLampRing + 1.5)) return true;
  }
  return false;
}

void DrawBuilding(Canvas& canvas, const Building& b) {
  const bool sun_on_right = b.left + b.width / 2.0 < kSunX;
  const int right = b.left + b.width - 1;
  for (int y = b.top; y < kWaterline; ++y) {
    // A crown is set back by three pixels on each side.
    const int inset = y < b.top + b.crown ? 3 : 0;
    const bool roof = y == b.top || (b.crown > 0 && y == b.top + b.crown);
    for (int x = b.left + inset; x <= right - inset; ++x) {
      const double fall = (y - b.top) / static_cast<double>(kWaterline - b.top);
      const int from_lit_edge = sun_on_right ? right - inset - x : x - b.left - inset;
      if (from_lit_edge == 0) {
        canvas.Put(x, y, Material::kRim, 0.85 - fall * 0.9);
        continue;
      }
      if (roof) {
        canvas.Put(x, y, Material::kRim,
                   0.35 - 0.2 * (from_lit_edge / static_cast<double>(b.width)));
        continue;
      }
      // The face away from the sun is in deeper shadow.
      const bool shadow_face = b.width - inset * 2 - from_lit_edge <= 3;
      double shade = 0.5 - 0.3 * fall - (shadow_face ? 0.3 : 0.0);
      const int wx = x - b.left - 2;
      const int wy = y - b.top - 4;
      if (!shadow_face && wx >= 0 && x < right - 3 && wy >= 0 && y < kWaterline - 3 && wx % 4 < 2 &&
          wy % 5 < 3 && !InLampHousing(x, y)) {
        const uint32_t w = Hash(b.seed, wx / 4, wy / 5);
        if (static_cast<int>(w % 100) < b.density) {
          const Material kind = (w >> 8) % 5 == 0 ? Material::kCoolWindow : Material::kWarmWindow;
          canvas.Put(x, y, kind, 0.35 + Unit(Hash(w)) * 0.65 - (wy % 5 == 2 ? 0.15 : 0.0));
          continue;
        }
        shade -= 0.08;  // an unlit window is a little darker than the wall
      }
      canvas.Put(x, y, Material::kNearCity, shade);
    }
  }
  if (b.antenna > 0) {
    const int mast = b.left + b.width / 2;
    for (int y = b.top - b.antenna; y < b.top; ++y) {
      canvas.Put(mast, y, Material::kSteel, 0.3 + 0.4 * (b.top - y) / b.antenna);
    }
  }
}

void DrawLamps(Canvas& canvas) {
  for (const Lamp& lamp : kLamps) {
    for (int y = lamp.y - 15; y <= lamp.y + 15; ++y) {
      for (int x = lamp.x - 15; x <= lamp.x + 15; ++x) {
        const LampPixel p = LampPixelAt(x + 0.5 - lamp.x, y + 0.5 - lamp.y);
        if (p.part == LampPart::kGlass) canvas.Put(x, y, lamp.material, 0.95);
        if (p.part == LampPart::kGlint || p.part == LampPart::kBezel)
          canvas.Put(x, y, Material::kSteel, p.shade);
      }
    }
    // The sign hangs from a bracket above it.
    for (int y = lamp.y - 18; y < lamp.y - 13; ++y) canvas.Put(lamp.x, y, Material::kSteel, 0.5);
  }
}

Material Mirrored(Material m) {
  switch (m) {
    case Material::kSun: return Material::kSunInWater;
    case Material::kMountain: return Material::kMountainInWater;
    case Material::kFarCity:
    case Material::kNearCity:
    case Material::kSteel:
    case Material::kRim: return Material::kCityInWater;
    case Material::kWarmWindow:
    case Material::kCoolWindow: return Material::kWindowInWater;
    default: return m;  // the sky stays the bars' colour, a lamp keeps flashing in the water
  }
}

// The water mirrors the scene about the waterline, rippled: the nearer the row, the stronger the
// sway and the more of the water's own dark surface shows between the reflections.
void DrawWater(Canvas& canvas) {
  for (int y = kWaterline; y < kHeight; ++y) {
    const int depth = y - kWaterline;
    const double near = depth / static_cast<double>(kHeight - kWaterline - 1);
    for (int x = 0; x < kWidth; ++x) {
      const double sway = (0.6 + 3.2 * near) * Wave(x / 41.0 + depth * 0.23) +
                          (0.4 + 1.2 * near) * Wave(x / 13.0 - depth * 0.61);
      const int sx = std::clamp(x + static_cast<int>(std::lround(sway)), 0, kWidth - 1);
      const int sy = std::clamp(kWaterline - 1 - depth, 0, kWaterline - 1);
      const double surface = Fractal(x / (26.0 - 14.0 * near), y / 0.9, 41, 3);
      const double threshold = 0.68 - 0.2 * near;
      if (surface > threshold + 0.12) {
        // Ripples tilted towards us mirror the sky high above: the bars glint in them.
        canvas.Put(x, y, Material::kSky, 0.0);
        continue;
      }
      if (surface > threshold) {
        canvas.Put(x, y, Material::kWater, 0.3 + (surface - threshold) * 5.0);
        continue;
      }
      const Sample source = canvas.At(sx, sy);
      const Material m = Mirrored(source.material);
      double shade = source.shade;
      if (source.material == Material::kRim) shade = 0.6 + source.shade * 0.4;
      canvas.Put(x, y, m, shade * (0.95 - 0.2 * near));
    }
  }
}

const Ramp* RampOf(Material m) {
  for (const Ramp& ramp : kRamps) {
    if (ramp.material == m) return &ramp;
  }
  return nullptr;
}

Rgb6 RampColour(const Ramp& ramp, int step) {
  return BetweenStops(ramp.stops,
                      step * (ramp.stops.size() - 1) / static_cast<double>(ramp.count - 1));
}

std::array<Rgb6, 256> DesignPalette() {
  std::array<Rgb6, 256> palette{};
  // What the sky shows in a viewer; the intro repaints it with the bars at once.
  palette[kBackdropIndex] = {24, 12, 12};
  // The lamps at rest; the intro flashes them up to 63.
  palette[kKickLampIndex] = {30, 0, 0};
  palette[kSnareLampIndex] = {0, 30, 0};
  palette[kHatLampIndex] = {0, 0, 30};
  // Green and blue well above any bar's, so the credit line stands out from the red.
  palette[kCreditIndex] = {63, 62, 50};
  for (const Ramp& ramp : kRamps) {
    for (int step = 0; step < ramp.count; ++step) {
      palette[ramp.first + step] = RampColour(ramp, step);
    }
  }
  return palette;
}

constexpr int kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

uint8_t IndexOf(const Sample& s, int x, int y) {
  switch (s.material) {
    case Material::kSky: return kBackdropIndex;
    case Material::kKickLamp: return kKickLampIndex;
    case Material::kSnareLamp: return kSnareLampIndex;
    case Material::kHatLamp: return kHatLampIndex;
    default: break;
  }
  const Ramp& ramp = *RampOf(s.material);
  const double dither = (kBayer[y & 3][x & 3] + 0.5) / 16.0;
  const int step =
      std::clamp(static_cast<int>(s.shade * (ramp.count - 1) + dither), 0, ramp.count - 1);
  return static_cast<uint8_t>(ramp.first + step);
}

}  // namespace

Picture RenderScene() {
  Canvas canvas;
  DrawSun(canvas);
  DrawMountains(canvas);
  DrawFarCity(canvas);
  for (const Building& building : PlanNearCity()) DrawBuilding(canvas, building);
  DrawLamps(canvas);
  DrawWater(canvas);

  Picture picture;
  picture.palette = DesignPalette();
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x)
      picture.pixels[y * kWidth + x] = IndexOf(canvas.At(x, y), x, y);
  }
  return picture;
}

}  // namespace picgen
