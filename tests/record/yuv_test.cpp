// RGB to BT.709 YUV 4:2:0 in the video range, against the standard's own values.

#include "host/record/yuv.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using host::record::PlanarPicture;
using host::record::ToYuv420;
using host::record::Yuv420Converter;

struct Colour {
  const char* name;
  std::uint32_t rgb;
  std::array<int, 3> yuv;
};

void PrintTo(const Colour& c, std::ostream* out) {
  *out << c.name;
}

class Primaries : public ::testing::TestWithParam<Colour> {};

// A 2x2 picture of one colour: one luma value on every pixel, and the colour's chroma.
TEST_P(Primaries, HaveTheirBt709VideoRangeValues) {
  const Colour& c = GetParam();
  const std::vector<std::uint32_t> pixels(4, c.rgb);
  std::uint8_t y[4] = {}, cb = 0, cr = 0;
  ToYuv420(pixels.data(), 2, 2, 2, 0, 2, {{y, &cb, &cr}, {2, 1, 1}});
  for (const std::uint8_t luma : y) EXPECT_EQ(luma, c.yuv[0]);
  EXPECT_EQ(cb, c.yuv[1]);
  EXPECT_EQ(cr, c.yuv[2]);
}

INSTANTIATE_TEST_SUITE_P(Yuv, Primaries,
                         ::testing::Values(Colour{"black", 0x000000, {16, 128, 128}},
                                           Colour{"white", 0xffffff, {235, 128, 128}},
                                           Colour{"red", 0xff0000, {63, 102, 240}},
                                           Colour{"green", 0x00ff00, {173, 42, 26}},
                                           Colour{"blue", 0x0000ff, {32, 240, 118}},
                                           Colour{"yellow", 0xffff00, {219, 16, 138}},
                                           Colour{"cyan", 0x00ffff, {188, 154, 16}},
                                           Colour{"magenta", 0xff00ff, {78, 214, 230}}),
                         [](const ::testing::TestParamInfo<Colour>& param) {
                           return std::string(param.param.name);
                         });

// Each chroma sample is the mean of its 2x2 pixels, and each luma sample its own pixel's; only
// the rows asked for are written, with the chroma row that they share.
TEST(Yuv, ChromaIsTheMeanOfItsFourPixelsAndOnlyTheRowsAskedForAreWritten) {
  constexpr int kWidth = 4, kHeight = 4;
  // Columns 0-1: red over blue; columns 2-3: black and white in a checkerboard.
  const std::vector<std::uint32_t> pixels = {
      0xff0000, 0xff0000, 0x000000, 0xffffff,  //
      0x0000ff, 0x0000ff, 0xffffff, 0x000000,  //
      0xff0000, 0xff0000, 0x000000, 0xffffff,  //
      0x0000ff, 0x0000ff, 0xffffff, 0x000000,
  };
  std::vector<std::uint8_t> y(kWidth * kHeight, 0), cb(4, 0), cr(4, 0);
  const PlanarPicture out{{y.data(), cb.data(), cr.data()}, {kWidth, 2, 2}};
  ToYuv420(pixels.data(), kWidth, kWidth, kHeight, 2, 2, out);
  // Rows 0 and 1 and their chroma row are untouched.
  for (int i = 0; i < 2 * kWidth; ++i) EXPECT_EQ(y[i], 0) << i;
  EXPECT_EQ(cb[0], 0);
  EXPECT_EQ(cr[1], 0);
  EXPECT_EQ((std::vector<int>(y.begin() + 8, y.end())),
            (std::vector<int>{63, 63, 16, 235, 32, 32, 235, 16}));
  // Red and blue: Cb (102 + 240) / 2 and Cr (240 + 118) / 2; grey: no colour.
  EXPECT_EQ(cb[2], 171);
  EXPECT_EQ(cr[2], 179);
  EXPECT_EQ(cb[3], 128);
  EXPECT_EQ(cr[3], 128);
}

// The threads' bands make up the whole picture, the last one short, as one thread would.
TEST(Yuv, ConvertingOnThreadsGivesWhatOneThreadGives) {
  constexpr int kWidth = 38, kHeight = 146;
  std::vector<std::uint32_t> pixels(kWidth * kHeight);
  std::uint32_t seed = 1;
  for (std::uint32_t& p : pixels) p = (seed = seed * 1664525 + 1013904223) >> 8;
  struct Planes {
    std::vector<std::uint8_t> y = std::vector<std::uint8_t>(kWidth * kHeight),
                              cb = std::vector<std::uint8_t>(kWidth * kHeight / 4),
                              cr = std::vector<std::uint8_t>(kWidth * kHeight / 4);
    PlanarPicture Picture() {
      return {{y.data(), cb.data(), cr.data()}, {kWidth, kWidth / 2, kWidth / 2}};
    }
  } one, threads;
  ToYuv420(pixels.data(), kWidth, kWidth, kHeight, 0, kHeight, one.Picture());
  Yuv420Converter converter(3);
  for (int k = 0; k < 3; ++k) {  // again and again, into the same planes
    converter.Convert(pixels.data(), kWidth, kHeight, threads.Picture());
    EXPECT_EQ(threads.y, one.y);
    EXPECT_EQ(threads.cb, one.cb);
    EXPECT_EQ(threads.cr, one.cr);
  }
}

}  // namespace
