#pragma once
// CRT timing derived from the VGA's CRT controller registers, the way the chip counts.

#include <array>
#include <cstdint>

#include "pc/clock.h"

namespace pc {

using CrtcRegisters = std::array<std::uint8_t, 25>;  // CRTC indices 00h-18h

// The standard BIOS values.
inline constexpr CrtcRegisters kCrtcMode13 = {0x5f, 0x4f, 0x50, 0x82, 0x54, 0x80, 0xbf, 0x1f, 0x00,
                                              0x41, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x9c, 0x8e,
                                              0x8f, 0x28, 0x40, 0x96, 0xb9, 0xa3, 0xff};
inline constexpr CrtcRegisters kCrtcMode03 = {0x5f, 0x4f, 0x50, 0x82, 0x55, 0x81, 0xbf, 0x1f, 0x00,
                                              0x4f, 0x0d, 0x0e, 0x00, 0x00, 0x00, 0x00, 0x9c, 0x8e,
                                              0x8f, 0x28, 0x1f, 0x96, 0xb9, 0xa3, 0xff};

// Character and line counts are positions of the chip's counters from the start of a line or a
// frame; every "end" is the first position past the interval.
struct CrtTiming {
  Ticks dot = kDot25MHz;
  int dots_per_char = 8;
  int chars_total = 100;  // a line
  int chars_displayed = 80;
  int hblank_start = 80, hblank_end = 98;
  int hretrace_start = 84, hretrace_end = 96;
  int lines_total = 449;  // a frame
  int lines_displayed = 400;
  int vblank_start = 406, vblank_end = 441;
  int vretrace_start = 412, vretrace_end = 414;
  int scans_per_row = 2;  // maximum scan line + 1, times 2 with double scanning

  Ticks char_ticks() const { return dot * dots_per_char; }
  Ticks line_ticks() const { return char_ticks() * chars_total; }
  Ticks frame_ticks() const { return line_ticks() * lines_total; }
  int dots_displayed() const { return chars_displayed * dots_per_char; }
  // Overscan between the end of horizontal blanking and the start of the next line's display.
  int left_border_dots() const { return (chars_total - hblank_end) * dots_per_char; }
  int right_border_dots() const { return (hblank_start - chars_displayed) * dots_per_char; }
  int top_border_lines() const { return lines_total - vblank_end; }
  int bottom_border_lines() const { return vblank_start - lines_displayed; }
};

CrtTiming DeriveTiming(const CrtcRegisters& crtc, int dots_per_char, Ticks dot);

}  // namespace pc
