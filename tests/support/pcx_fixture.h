#pragma once
// PCX files built by the tests themselves: a header with the fields the loader reads, a pixel
// stream (run-length encoded, or given byte for byte), the 0Ch marker and a palette.

#include <array>
#include <cstdint>
#include <vector>

namespace pcx_fixture {

using Bytes = std::vector<std::uint8_t>;

struct Geometry {
  std::uint16_t xmin = 0, ymin = 0, xmax = 319, ymax = 199;
  std::uint8_t bits_per_pixel = 8;
};

// 128 bytes: manufacturer 0Ah, version 5, RLE, the geometry, one plane, BytesPerLine the width.
inline Bytes Header(Geometry g) {
  Bytes h(128, 0);
  auto word = [&](int at, std::uint16_t v) {
    h[at] = static_cast<std::uint8_t>(v);
    h[at + 1] = static_cast<std::uint8_t>(v >> 8);
  };
  h[0] = 0x0a;
  h[1] = 5;
  h[2] = 1;
  h[3] = g.bits_per_pixel;
  word(4, g.xmin);
  word(6, g.ymin);
  word(8, g.xmax);
  word(10, g.ymax);
  word(12, 320);
  word(14, 200);
  h[65] = 1;
  word(66, static_cast<std::uint16_t>(g.xmax - g.xmin + 1));
  word(68, 1);
  return h;
}

// Runs of up to 63; a value with both top bits set always goes out as a counted run.
inline Bytes Encode(const Bytes& pixels) {
  Bytes out;
  for (std::size_t i = 0; i < pixels.size();) {
    std::size_t run = 1;
    while (i + run < pixels.size() && run < 63 && pixels[i + run] == pixels[i]) ++run;
    if (run > 1 || (pixels[i] & 0xc0) == 0xc0) out.push_back(static_cast<std::uint8_t>(0xc0 | run));
    out.push_back(pixels[i]);
    i += run;
  }
  return out;
}

// 768 bytes with every low bit pattern, so the shift to six bits shows.
inline Bytes TestPalette() {
  Bytes p(768);
  for (int i = 0; i < 256; ++i) {
    p[3 * i] = static_cast<std::uint8_t>(i);
    p[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
    p[3 * i + 2] = static_cast<std::uint8_t>(i * 37 + 5);
  }
  return p;
}

// A run of `count` copies of a value, as the encoder of the file would write it.
inline Bytes Run(int count, std::uint8_t value) {
  return {static_cast<std::uint8_t>(0xc0 | count), value};
}

inline Bytes Literals(std::size_t count, std::uint8_t first = 0) {
  Bytes out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>((first + i) % 0xc0);
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

}  // namespace pcx_fixture
