// font_sheet: draws the compiled-in BIOS fonts as a PNG, for looking at them.
//
//   font_sheet OUTPUT.png
//
// Left the 8x16 text cells, right the 8x8 graphics cells, each a 16x16 grid in code order
// (row = high nibble, column = low nibble), white on black, with grey gutters, drawn twice size.

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "fontgen/font.h"

namespace {

constexpr int kScale = 2;
constexpr int kGutter = 1;
constexpr int kGap = 8;  // between the two grids
constexpr std::uint8_t kInk = 255;
constexpr std::uint8_t kGrey = 96;

struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // grey levels

  void Dot(int x, int y, std::uint8_t level) {
    for (int dy = 0; dy < kScale; ++dy) {
      for (int dx = 0; dx < kScale; ++dx) {
        pixels[static_cast<std::size_t>((y * kScale + dy) * width + x * kScale + dx)] = level;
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

bool WritePng(const char* path, const Image& image) {
  const std::unique_ptr<FILE, decltype(&std::fclose)> file(std::fopen(path, "wb"), std::fclose);
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y * image.width));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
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
  if (!WritePng(argv[1], image)) {
    std::fprintf(stderr, "font_sheet: %s: cannot write\n", argv[1]);
    return 1;
  }
  return 0;
}
