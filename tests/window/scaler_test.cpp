#include "host/window/scaler.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

constexpr std::uint32_t kRed = 0xff0000, kBlue = 0x0000ff, kWhite = 0xffffff;

std::vector<std::uint32_t> Scale(const std::vector<std::uint32_t>& frame, Size from, Size to,
                                 bool smooth, std::uint32_t alpha = 0) {
  Scaler scaler;
  scaler.Configure(from, to, smooth);
  std::vector<std::uint32_t> out(static_cast<std::size_t>(to.width) * to.height, 0xdeadbeef);
  scaler.Scale(frame.data(), from.width, out.data(), to.width, alpha);
  return out;
}

TEST(Scaler, SmoothScalingMixesOnlyAcrossTheEdgesOfDots) {
  // Two dots to three pixels: the middle one covers half of each.
  EXPECT_EQ(Scale({kRed, kBlue}, {2, 1}, {3, 1}, true),
            (std::vector<std::uint32_t>{kRed, Mix(kRed, kBlue, 128), kBlue}));
  EXPECT_EQ(Mix(kRed, kBlue, 128), 0x7f007fu);
  // Two dots to five pixels: 2.5 each, so pixels 0, 1, 3, 4 lie inside one dot.
  EXPECT_EQ(Scale({kRed, kBlue}, {2, 1}, {5, 1}, true),
            (std::vector<std::uint32_t>{kRed, kRed, Mix(kRed, kBlue, 128), kBlue, kBlue}));
  // Doubling mixes nothing.
  EXPECT_EQ(Scale({kRed, kBlue}, {2, 1}, {4, 1}, true),
            (std::vector<std::uint32_t>{kRed, kRed, kBlue, kBlue}));
  // The same down the lines: two lines to three rows.
  EXPECT_EQ(Scale({kRed, kWhite}, {1, 2}, {1, 3}, true),
            (std::vector<std::uint32_t>{kRed, Mix(kRed, kWhite, 128), kWhite}));
}

TEST(Scaler, SharpScalingTakesTheDotUnderEachPixelsCentre) {
  EXPECT_EQ(Scale({kRed, kBlue}, {2, 1}, {3, 1}, false),
            (std::vector<std::uint32_t>{kRed, kBlue, kBlue}));
  EXPECT_EQ(Scale({kRed, kBlue, kWhite, kRed}, {2, 2}, {2, 3}, false),
            (std::vector<std::uint32_t>{kRed, kBlue, kWhite, kRed, kWhite, kRed}));
}

TEST(Scaler, EveryRowAndPixelIsWrittenWithTheAlphaAsked) {
  // 640x400 to 1280x960, the 2x window: rows 2.4 to a line.
  std::vector<std::uint32_t> frame(640 * 400);
  for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = i / 640 % 2 ? kBlue : kRed;
  const auto out = Scale(frame, {640, 400}, {1280, 960}, true, 0xff000000);
  for (std::size_t i = 0; i < out.size(); ++i) ASSERT_EQ(out[i] >> 24, 0xffu) << i;
  EXPECT_EQ(out[0], 0xff000000 | kRed);
  EXPECT_EQ(out[3 * 1280], 0xff000000 | kBlue);                  // row 3 lies inside line 1
  EXPECT_EQ(out[2 * 1280], 0xff000000 | Mix(kRed, kBlue, 154));  // 0.6 of row 2 is line 1
}

}  // namespace
}  // namespace host
