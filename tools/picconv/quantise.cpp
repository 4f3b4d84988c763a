/*
 * Turns a picture already fitted to the screen into the intro's indexed one, with its first
 * entries kept for the bars and the lamps. ToIntroPicture runs the steps in order: the lamps are
 * mapped to pixels, their steel is painted into a copy for libimagequant, and the resulting
 * palette is moved to its final slots. The lamp map and the screen's transparency are consulted
 * twice, before quantising to hide pixels from it and afterwards to give those pixels their fixed
 * entries. All per-pixel arrays share the index y * width + x.
 */
#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <set>

#include "intro/intro.h"
#include "tools/picconv/image.h"
#include "tools/picgen/lamp.h"

namespace picconv {

namespace {

constexpr int kFirstFreeIndex = 4;  // 0 the bars, 1 to 3 the lamps
constexpr int kColours = 256 - kFirstFreeIndex;
constexpr int kCreditIndex = 15;  // the BIOS writes the credit line in colour 15
constexpr std::size_t kPixels = picgen::kWidth * picgen::kHeight;

// Makes a library destroy function part of the pointer's type, so that the throws in Quantise free
// what was created before them.
template <typename T, void (*Destroy)(T*)>
struct Deleter {
  void operator()(T* p) const { Destroy(p); }
};
template <typename T, void (*Destroy)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Destroy>>;

// The DAC's six bits nearest to an 8-bit component.
std::uint8_t ToSixBits(std::uint8_t c) {
  // The sum is an int, so it does not wrap at 255. There 257 >> 2 is 64, one more than six bits
  // hold, hence the limit of 63.
  return static_cast<std::uint8_t>(std::min(63, (c + 2) >> 2));
}

picgen::Rgb6 ToRgb6(const liq_color& c) {
  return {ToSixBits(c.r), ToSixBits(c.g), ToSixBits(c.b)};
}

// The lamps' parts over the screen, and which lamp each pixel belongs to (-1 none): the default
// picture's lamps, round on the 4:3 screen.
struct LampMap {
  std::vector<picgen::LampPixel> part = std::vector<picgen::LampPixel>(kPixels);
  std::vector<int> lamp = std::vector<int>(kPixels, -1);
};

// The loops cover each lamp's box, cut off at the screen's edges. Where lamps overlap, the later
// one takes the pixel.
LampMap MapLamps(std::span<const Point> lamps) {
  LampMap map;
  for (std::size_t i = 0; i < lamps.size(); ++i)
    for (int y = std::max(0, lamps[i].y - kLampUp);
         y <= std::min(picgen::kHeight - 1, lamps[i].y + kLampDown); ++y)
      for (int x = std::max(0, lamps[i].x - kLampLeft);
           x <= std::min(picgen::kWidth - 1, lamps[i].x + kLampRight); ++x) {
        // Measured from the pixel's middle: columns X - 1 and X lie at -0.5 and 0.5, so the lamp
        // is symmetric about its centre. The vertical distance is scaled by the pixel's height to
        // keep it round on the 4:3 screen.
        const picgen::LampPixel p =
            picgen::LampPixelAt(x + 0.5 - lamps[i].x, (y + 0.5 - lamps[i].y) * kPixelHeight);
        if (p.part == picgen::LampPart::kOutside) continue;
        map.part[y * picgen::kWidth + x] = p;
        map.lamp[y * picgen::kWidth + x] = static_cast<int>(i);
      }
  return map;
}

// Adding 31 rounds to the nearest: 63 gives 255, and 12 gives 3091 / 63 = 49.
std::uint8_t ToEightBits(std::uint8_t c) {
  return static_cast<std::uint8_t>((c * 255 + 31) / 63);
}

bool IsBars(const Image& screen, std::size_t i) {
  // An empty alpha means an opaque picture, and must be tested before indexing.
  return !screen.alpha.empty() && screen.alpha[i] < 128;
}

bool IsGlass(const LampMap& map, std::size_t i) {
  return map.part[i].part == picgen::LampPart::kGlass;
}

// What the quantiser sees: the steel of the lamps painted in, and their glass and the bars
// transparent, as their colours are the intro's and need no entry.
std::vector<std::uint8_t> QuantiserInput(const Image& screen, const LampMap& map) {
  std::vector<std::uint8_t> rgba(kPixels * 4);
  for (std::size_t i = 0; i < kPixels; ++i) {
    std::uint8_t* p = &rgba[i * 4];
    // Steel comes before the test for bars, so a glint or bezel stays opaque over transparent
    // pixels.
    if (map.lamp[i] >= 0 && !IsGlass(map, i)) {
      // Shades 0 to 1 are stretched over the four stops, 0 to 3: the glint's 0.95 becomes 2.85,
      // between the last two.
      const picgen::Rgb6 steel = picgen::BetweenStops(
          picgen::kSteelStops, map.part[i].shade * (std::size(picgen::kSteelStops) - 1));
      p[0] = ToEightBits(steel.red), p[1] = ToEightBits(steel.green),
      p[2] = ToEightBits(steel.blue);
      p[3] = 255;
      continue;
    }
    std::copy_n(&screen.rgb[i * 3], 3, p);
    p[3] = IsGlass(map, i) || IsBars(screen, i) ? 0 : 255;
  }
  return rgba;
}

constexpr liq_color kWhite{255, 255, 255, 255};

struct Quantised {
  std::vector<std::uint8_t> indices;  // into palette, a pixel each
  std::vector<liq_color> palette;
};

// At most kColours entries, white among them for the credit line.
Quantised Quantise(std::vector<std::uint8_t>& rgba) {
  Owned<liq_attr, liq_attr_destroy> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), kColours) != LIQ_OK)
    throw PictureError("libimagequant could not be set up");
  // The library reads rgba in place, so the buffer must outlive this image.
  Owned<liq_image, liq_image_destroy> image(
      liq_image_create_rgba(attr.get(), rgba.data(), picgen::kWidth, picgen::kHeight, 0));
  if (!image) throw PictureError("libimagequant refused the picture");
  liq_image_add_fixed_color(image.get(), kWhite);
  liq_result* raw_result = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &raw_result) != LIQ_OK)
    throw PictureError("libimagequant could not quantise the picture");
  Owned<liq_result, liq_result_destroy> result(raw_result);
  liq_set_dithering_level(result.get(), 1.0f);
  Quantised q{std::vector<std::uint8_t>(kPixels), {}};
  if (liq_write_remapped_image(result.get(), image.get(), q.indices.data(), q.indices.size()) !=
      LIQ_OK)
    throw PictureError("libimagequant could not map the picture to its palette");
  const liq_palette* palette = liq_get_palette(result.get());
  // Copied because the palette belongs to result, which is freed on return.
  q.palette.assign(palette->entries, palette->entries + palette->count);
  return q;
}

// The quantiser's opaque entries into 4 to 255, white into 15; the transparent one is colour 0.
std::array<std::uint8_t, 256> Slots(const std::vector<liq_color>& palette) {
  std::optional<std::size_t> white_entry;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const liq_color& c = palette[i];
    if (c.r == 255 && c.g == 255 && c.b == 255 && c.a == 255) white_entry = i;
  }
  std::array<std::uint8_t, 256> slot{};
  int next = kFirstFreeIndex;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    if (i == white_entry) {
      slot[i] = kCreditIndex;
      continue;
    }
    if (palette[i].a < 128) continue;
    // White has its slot already, so the others step over it: 4 to 14 and 16 to 255 hold 251,
    // which with white makes kColours.
    if (next == kCreditIndex && white_entry) ++next;
    slot[i] = static_cast<std::uint8_t>(next++);
  }
  return slot;
}

}  // namespace

std::string QuantiserVersion() {
  const int v = liq_version();  // major * 10000 + minor * 100 + patch
  return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." +
         std::to_string(v % 100);
}

Conversion ToIntroPicture(const Image& screen, std::vector<Point> lamps) {
  if (lamps.empty()) lamps = FindLampPlaces(screen);
  const LampMap map = MapLamps(lamps);
  std::vector<std::uint8_t> rgba = QuantiserInput(screen, map);
  const Quantised q = Quantise(rgba);
  const std::array<std::uint8_t, 256> slot = Slots(q.palette);

  Conversion made;
  picgen::Picture& picture = made.picture;
  // Set before the loop, so that entry 15 is white even if no quantiser entry lands there.
  picture.palette[kCreditIndex] = ToRgb6(kWhite);
  for (std::size_t i = 0; i < q.palette.size(); ++i)
    if (slot[i] != 0) picture.palette[slot[i]] = ToRgb6(q.palette[i]);
  picture.palette[1] = {intro::DimLevel, 0, 0};
  picture.palette[2] = {0, intro::DimLevel, 0};
  picture.palette[3] = {0, 0, intro::DimLevel};
  for (std::size_t i = 0; i < kPixels; ++i) {
    // Glass goes first and takes its lamp's entry, 1 for lamp 0; more than three lamps would run
    // into the picture's own entries. Bars count only outside the lamps, since steel there has a
    // quantised colour.
    if (IsGlass(map, i))
      picture.pixels[i] = static_cast<std::uint8_t>(1 + map.lamp[i]);
    else if (IsBars(screen, i) && map.lamp[i] < 0)
      picture.pixels[i] = 0;
    else
      picture.pixels[i] = slot[q.indices[i]];
  }
  // Counts the distinct indices in the pixels, so colour 0 and the lamps' entries are included
  // when they occur.
  made.entries =
      static_cast<int>(std::set<int>(picture.pixels.begin(), picture.pixels.end()).size());
  made.bar_pixels = static_cast<int>(std::count(picture.pixels.begin(), picture.pixels.end(), 0));
  made.lamps = std::move(lamps);
  return made;
}

}  // namespace picconv
