// font_sheet: draws the compiled-in BIOS fonts as a PNG, for looking at them.
//
//   font_sheet OUTPUT.png
//
// Left the 8x16 text cells, right the 8x8 graphics cells, each a 16x16 grid in code order
// (row = high nibble, column = low nibble), white on black, with grey gutters, drawn twice size.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "host/output/output_file.h"
#include "host/output/png.h"
#include "pc/font.h"

namespace {

constexpr int kScale = 2;
constexpr int kGutter = 1;
constexpr int kGap = 8;  // between the two grids
constexpr std::uint8_t kInk = 255;
constexpr std::uint8_t kGrey = 96;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, grey

  void Dot(int x, int y, std::uint8_t level) {
    const std::uint32_t grey = level * 0x010101u;
    for (int dy = 0; dy < kScale; ++dy) {
      for (int dx = 0; dx < kScale; ++dx) {
        pixels[static_cast<std::size_t>((y * kScale + dy) * width + x * kScale + dx)] = grey;
      }
    }
  }
};

template <int kRows>
void DrawGrid(Image& image, int left, const std::uint8_t (&font)[256][kRows]) {
  const int pitch_x = 8 + kGutter;
  const int pitch_y = kRows + kGutter;
  for (int y = 0; y < 16 * pitch_y + kGutter; ++y) {
    for (int x = 0; x < 16 * pitch_x + kGutter; ++x) image.Dot(left + x, y, kGrey);
  }
  for (int code = 0; code < 256; ++code) {
    const int cell_x = left + kGutter + (code % 16) * pitch_x;
    const int cell_y = kGutter + (code / 16) * pitch_y;
    for (int row = 0; row < kRows; ++row) {
      for (int x = 0; x < 8; ++x) {
        image.Dot(cell_x + x, cell_y + row, (font[code][row] & (0x80 >> x)) ? kInk : 0);
      }
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: font_sheet OUTPUT.png\n");
    return 64;
  }
  const int text_width = 16 * (8 + kGutter) + kGutter;
  const int graphics_width = text_width;
  Image image;
  image.width = (text_width + kGap + graphics_width) * kScale;
  image.height = (16 * (16 + kGutter) + kGutter) * kScale;
  image.pixels.assign(static_cast<std::size_t>(image.width * image.height), 0);
  DrawGrid(image, 0, pc::kFont8x16);
  DrawGrid(image, text_width + kGap, pc::kFont8x8);
  try {
    host::WritePng(image.pixels.data(), image.width, image.height, image.width, argv[1]);
  } catch (const host::OutputError& e) {
    std::fprintf(stderr, "font_sheet: %s\n", e.what());
    return 1;
  }
  return 0;
}
