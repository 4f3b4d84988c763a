#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>

#include "tools/picconv/image.h"

namespace picconv {

namespace {

constexpr int kFirstFreeIndex = 4;  // 0 the bars, 1 to 3 the lamps
constexpr int kColours = 256 - kFirstFreeIndex;
constexpr int kCreditIndex = 15;        // the BIOS writes the credit line in colour 15
constexpr std::uint8_t kDimLevel = 30;  // how the intro shows a lamp between hits
constexpr double kRimWidth = 2;

template <typename T, void (*Destroy)(T*)>
struct Deleter {
  void operator()(T* p) const { Destroy(p); }
};
template <typename T, void (*Destroy)(T*)>
using Owned = std::unique_ptr<T, Deleter<T, Destroy>>;

// The DAC's six bits nearest to an 8-bit component.
std::uint8_t ToSixBits(std::uint8_t c) {
  return static_cast<std::uint8_t>(std::min(63, (c + 2) >> 2));
}

picgen::Rgb6 ToRgb6(const liq_color& c) {
  return {ToSixBits(c.r), ToSixBits(c.g), ToSixBits(c.b)};
}

void PaintLamps(std::span<const Point> lamps, std::uint8_t rim, picgen::Picture& picture) {
  for (int y = 0; y < picgen::kHeight; ++y)
    for (int x = 0; x < picgen::kWidth; ++x)
      for (std::size_t i = 0; i < lamps.size(); ++i) {
        // A mode 13h pixel is 6/5 as tall as it is wide.
        const double dx = x + 0.5 - lamps[i].x, dy = (y + 0.5 - lamps[i].y) * 6 / 5;
        const double d2 = dx * dx + dy * dy;
        std::uint8_t& pixel = picture.pixels[y * picgen::kWidth + x];
        if (d2 <= kLampRadius * kLampRadius)
          pixel = static_cast<std::uint8_t>(1 + i);
        else if (d2 <= (kLampRadius + kRimWidth) * (kLampRadius + kRimWidth))
          pixel = rim;
      }
}

}  // namespace

std::string QuantiserVersion() {
  const int v = liq_version();  // major * 10000 + minor * 100 + patch
  return std::to_string(v / 10000) + "." + std::to_string(v / 100 % 100) + "." +
         std::to_string(v % 100);
}

picgen::Picture ToIntroPicture(const Image& screen, std::span<const Point> lamps) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(screen.width) * screen.height * 4);
  for (std::size_t i = 0; i < rgba.size() / 4; ++i) {
    std::copy_n(&screen.rgb[i * 3], 3, &rgba[i * 4]);
    rgba[i * 4 + 3] = 255;
  }
  Owned<liq_attr, liq_attr_destroy> attr(liq_attr_create());
  if (!attr || liq_set_max_colors(attr.get(), kColours) != LIQ_OK)
    throw PictureError("libimagequant could not be set up");
  Owned<liq_image, liq_image_destroy> image(
      liq_image_create_rgba(attr.get(), rgba.data(), screen.width, screen.height, 0));
  if (!image) throw PictureError("libimagequant refused the picture");
  const liq_color white{255, 255, 255, 255};
  liq_image_add_fixed_color(image.get(), white);
  liq_result* raw_result = nullptr;
  if (liq_image_quantize(image.get(), attr.get(), &raw_result) != LIQ_OK)
    throw PictureError("libimagequant could not quantise the picture");
  Owned<liq_result, liq_result_destroy> result(raw_result);
  liq_set_dithering_level(result.get(), 1.0f);
  std::vector<std::uint8_t> indices(rgba.size() / 4);
  if (liq_write_remapped_image(result.get(), image.get(), indices.data(), indices.size()) != LIQ_OK)
    throw PictureError("libimagequant could not map the picture to its palette");
  const liq_palette* palette = liq_get_palette(result.get());

  // The quantiser's entries into 4 to 255, white into 15.
  std::optional<unsigned> white_entry;
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    if (c.r == 255 && c.g == 255 && c.b == 255) white_entry = i;
  }
  std::array<std::uint8_t, 256> slot{};
  int next = kFirstFreeIndex;
  for (unsigned i = 0; i < palette->count; ++i) {
    if (i == white_entry) {
      slot[i] = kCreditIndex;
      continue;
    }
    if (next == kCreditIndex && white_entry) ++next;
    slot[i] = static_cast<std::uint8_t>(next++);
  }
  picgen::Picture picture;
  picture.palette[kCreditIndex] = ToRgb6(white);
  std::uint8_t darkest = kCreditIndex;
  int darkest_sum = 3 * 255 + 1;
  for (unsigned i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    picture.palette[slot[i]] = ToRgb6(c);
    if (c.r + c.g + c.b < darkest_sum) {
      darkest_sum = c.r + c.g + c.b;
      darkest = slot[i];
    }
  }
  picture.palette[1] = {kDimLevel, 0, 0};
  picture.palette[2] = {0, kDimLevel, 0};
  picture.palette[3] = {0, 0, kDimLevel};
  for (std::size_t i = 0; i < indices.size(); ++i) picture.pixels[i] = slot[indices[i]];
  PaintLamps(lamps, darkest, picture);
  return picture;
}

}  // namespace picconv
