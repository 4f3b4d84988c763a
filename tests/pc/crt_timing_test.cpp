/*
 * Derives timings from the CRTC register tables of mode 13h and text mode, and checks them against
 * the geometry and refresh rates of those modes. Positions across are in characters, positions
 * down in scan lines.
 */
#include "pc/crt_timing.h"

#include <gtest/gtest.h>

namespace pc {
namespace {

TEST(CrtTiming, Mode13FromTheBiosRegisters) {
  const CrtTiming t = DeriveTiming(kCrtcMode13, 8, kDot25MHz);
  EXPECT_EQ(t.chars_total, 100);
  EXPECT_EQ(t.chars_displayed, 80);
  EXPECT_EQ(t.hblank_start, 80);
  EXPECT_EQ(t.hblank_end, 98);
  EXPECT_EQ(t.hretrace_start, 84);
  EXPECT_EQ(t.hretrace_end, 96);
  EXPECT_EQ(t.lines_total, 449);
  EXPECT_EQ(t.lines_displayed, 400);
  EXPECT_EQ(t.vblank_start, 406);
  EXPECT_EQ(t.vblank_end, 441);
  EXPECT_EQ(t.vretrace_start, 412);
  EXPECT_EQ(t.vretrace_end, 414);
  EXPECT_EQ(t.scans_per_row, 2);
  // 800 dots a line at 25.175 MHz: 31,468.75 Hz; 449 lines: 70.086 Hz.
  EXPECT_EQ(t.line_ticks() * 31'468'75, kTicksPerSecond * 100);
  EXPECT_NEAR(static_cast<double>(kTicksPerSecond) / t.frame_ticks(), 70.086, 0.001);
  // Borders lie between blanking and display: (100 - 98) characters of 8 dots on the left, 449 -
  // 441 lines on top, 406 - 400 below.
  EXPECT_EQ(t.left_border_dots(), 16);
  EXPECT_EQ(t.top_border_lines(), 8);
  EXPECT_EQ(t.bottom_border_lines(), 6);
}

TEST(CrtTiming, TextModeIs720By400At70Hz) {
  const CrtTiming t = DeriveTiming(kCrtcMode03, 9, kDot28MHz);
  EXPECT_EQ(t.dots_displayed(), 720);
  EXPECT_EQ(t.lines_displayed, 400);
  EXPECT_EQ(t.chars_total * t.dots_per_char, 900);
  EXPECT_EQ(t.scans_per_row, 16);
  EXPECT_NEAR(static_cast<double>(kTicksPerSecond) / t.frame_ticks(), 70.087, 0.001);
}

}  // namespace
}  // namespace pc
