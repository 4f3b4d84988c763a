#include <cstddef>

#include "tools/picgen/picture.h"

namespace picgen {
namespace {

// Header layout (all 16-bit fields little-endian).
constexpr size_t kHeaderSize = 128;
constexpr uint8_t kManufacturer = 0x0a;
constexpr uint8_t kVersion = 5;  // with a 256-colour palette at the end
constexpr uint8_t kEncodingRle = 1;
constexpr uint8_t kPaletteMarker = 0x0c;
constexpr int kMaxRun = 63;  // a count byte holds six bits
constexpr uint8_t kCountFlag = 0xc0;
// Mode 13h stretches 320x200 over a 4:3 screen: pixels are 5 wide to 6 tall, so the horizontal
// resolution is 6/5 of the vertical one.
constexpr uint16_t kHorizontalDpi = 96;
constexpr uint16_t kVerticalDpi = 80;

void Put16(std::vector<uint8_t>& out, size_t offset, uint16_t value) {
  out[offset] = static_cast<uint8_t>(value & 0xff);
  out[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void EncodeLine(const uint8_t* line, std::vector<uint8_t>& out) {
  int x = 0;
  while (x < kWidth) {
    const uint8_t value = line[x];
    int run = 1;
    while (x + run < kWidth && run < kMaxRun && line[x + run] == value) ++run;
    // A lone byte with both top bits set would read as a count, so it goes out as a run of 1.
    if (run > 1 || (value & kCountFlag) == kCountFlag) {
      out.push_back(static_cast<uint8_t>(kCountFlag | run));
    }
    out.push_back(value);
    x += run;
  }
}

}  // namespace

std::vector<uint8_t> EncodePcx(const Picture& picture) {
  std::vector<uint8_t> out(kHeaderSize, 0);
  out[0] = kManufacturer;
  out[1] = kVersion;
  out[2] = kEncodingRle;
  out[3] = 8;        // bits per pixel
  Put16(out, 4, 0);  // Xmin
  Put16(out, 6, 0);  // Ymin
  Put16(out, 8, kWidth - 1);
  Put16(out, 10, kHeight - 1);
  Put16(out, 12, kHorizontalDpi);
  Put16(out, 14, kVerticalDpi);
  // The 16-colour header palette is only read for pictures of up to 4 bits; readers of older
  // versions find the first 16 entries there.
  for (int i = 0; i < 16; ++i) {
    out[16 + 3 * i] = static_cast<uint8_t>(picture.palette[i].red * 4);
    out[17 + 3 * i] = static_cast<uint8_t>(picture.palette[i].green * 4);
    out[18 + 3 * i] = static_cast<uint8_t>(picture.palette[i].blue * 4);
  }
  out[65] = 1;             // planes
  Put16(out, 66, kWidth);  // bytes per line: one byte a pixel, already even
  Put16(out, 68, 1);       // palette info: colour
  Put16(out, 70, kWidth);  // screen size in pixels
  Put16(out, 72, kHeight);

  for (int y = 0; y < kHeight; ++y) EncodeLine(&picture.pixels[y * kWidth], out);

  // Components are stored as 8-bit values; times 4 makes a shift right by 2 give them back.
  out.push_back(kPaletteMarker);
  for (const Rgb6& colour : picture.palette) {
    out.push_back(static_cast<uint8_t>(colour.red * 4));
    out.push_back(static_cast<uint8_t>(colour.green * 4));
    out.push_back(static_cast<uint8_t>(colour.blue * 4));
  }
  return out;
}

std::vector<uint8_t> RawDump(const Picture& picture) {
  std::vector<uint8_t> out(picture.pixels.begin(), picture.pixels.end());
  for (const Rgb6& colour : picture.palette) {
    out.push_back(colour.red);
    out.push_back(colour.green);
    out.push_back(colour.blue);
  }
  return out;
}

}  // namespace picgen
