/*
 * Checks the deflate encoder against zlib as an independent decoder. Rows turns a picture of
 * 32-bit pixels into the bytes the PNG should hold, ZlibCompressPixels packs the same pixels, and
 * Inflate must give those bytes back exactly. A second test bounds the size, since a stream that
 * found no repeats could still inflate correctly.
 */
#include "host/output/deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The rows a PNG holds for these pixels: a filter byte (none), then red, green and blue.
std::vector<std::uint8_t> Rows(const std::vector<std::uint32_t>& pixels, int width, int height,
                               int pitch) {
  std::vector<std::uint8_t> rows;
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);
    for (int x = 0; x < width; ++x) {
      // The pitch counts pixels, not bytes, and columns from width to pitch are left out: with
      // width 67 and pitch 80, row 1 starts at index 80.
      const std::uint32_t p = pixels[static_cast<std::size_t>(y) * pitch + x];
      rows.insert(rows.end(), {static_cast<std::uint8_t>(p >> 16),
                               static_cast<std::uint8_t>(p >> 8), static_cast<std::uint8_t>(p)});
    }
  }
  return rows;
}

// zlib's own inflate, which checks the stream's codes, distances and checksum.
std::vector<std::uint8_t> Inflate(std::span<const std::uint8_t> stream, std::size_t size) {
  // The spare byte lets a stream that inflates one byte too long show in the length. Anything
  // longer makes uncompress fail, and the empty result matches no picture, as each has at least
  // one row.
  std::vector<std::uint8_t> out(size + 1);
  uLongf length = out.size();
  if (uncompress(out.data(), &length, stream.data(), stream.size()) != Z_OK) return {};
  out.resize(length);
  return out;
}

TEST(Deflate, ZlibInflatesEveryPictureToItsRows) {
  std::mt19937 random(7);
  struct Case {
    std::string what;
    int width, height, pitch;
    std::function<std::uint32_t(int x, int y)> pixel;  // the top byte must be ignored
  };
  const auto noise = [&](int, int) { return static_cast<std::uint32_t>(random()); };
  // Colours whose counts go as the Fibonacci numbers, in no order that matches: codes deeper
  // than deflate's 15 bits unless they are limited.
  std::vector<std::uint32_t> skewed;
  // b moves first, so a gets the old b: (2, 3) becomes (3, 5). The 24 counts add up to 121392
  // pixels, side becomes 349, and the 409 places left over are filled with 0.
  for (std::uint32_t colour = 0, a = 1, b = 1; colour < 24; ++colour, b = a + b, a = b - a)
    skewed.insert(skewed.end(), a, colour * 0x0a0b0c);
  std::shuffle(skewed.begin(), skewed.end(), random);
  const int side = static_cast<int>(std::sqrt(skewed.size())) + 1;
  const Case cases[] = {
      {"one pixel", 1, 1, 1, noise},
      {"noise, a pitch wider than the rows", 67, 31, 80, noise},
      {"flat", 640, 400, 640, [](int, int) { return 0xff123456u; }},
      {"pairs of pixels, pairs of rows", 640, 400, 640,
       [](int x, int y) {
         return (static_cast<std::uint32_t>(x / 2 * 77 + y / 2 * 13) & 0xff) * 0x010101u;
       }},
      {"runs longer than a match, rows apart by more than one", 1000, 7, 1000,
       [](int x, int y) {
         // 700 equal pixels are 2100 bytes, well past deflate's longest match of 258.
         return x < 700 ? 0xa0a0a0u : static_cast<std::uint32_t>(y * 5 + x / 150);
       }},
      {"rows too far apart for a match", 11000, 3, 11000,
       [](int x, int) { return static_cast<std::uint32_t>(x / 3000); }},
      {"widths about a word of bits", 63, 5, 65,
       [&](int x, int) { return x % 9 < 5 ? 7u : noise(0, 0); }},
      {"skewed", side, side, side,
       [&](int x, int y) {
         const auto at = static_cast<std::size_t>(y * side + x);
         return at < skewed.size() ? skewed[at] : 0u;
       }},
  };
  // One scratch serves all the cases, so state left over from one picture would spoil the next.
  host::DeflateScratch scratch;
  for (const Case& c : cases) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(c.pitch) * c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.pitch; ++x)
        pixels[static_cast<std::size_t>(y) * c.pitch + x] = c.pixel(x, y) | random() << 24;
    const std::vector<std::uint8_t> rows = Rows(pixels, c.width, c.height, c.pitch);
    const auto stream =
        host::ZlibCompressPixels(pixels.data(), c.width, c.height, c.pitch, scratch);
    EXPECT_TRUE(Inflate(stream, rows.size()) == rows) << c.what;
  }
}

TEST(Deflate, RunsAndRowsAsTheOneAboveCostFewBytes) {
  std::vector<std::uint32_t> pixels(640 * 400);
  // Odd rows copy the row above, already filled as i ascends; even rows hold 16 runs of 40 pixels.
  // The limit is 7680 bytes, 1% of the raw colours.
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] =
        (i / 640) % 2 ? pixels[i - 640] : static_cast<std::uint32_t>(i / 640 / 8 + i % 640 / 40);
  host::DeflateScratch scratch;
  EXPECT_LT(host::ZlibCompressPixels(pixels.data(), 640, 400, 640, scratch).size(),
            640u * 400 * 3 / 100);
}

}  // namespace
