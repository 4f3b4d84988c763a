#include "pc/crt_timing.h"

namespace pc {

namespace {

// The blanking and retrace end registers hold only the low bits of the counter that ends them:
// the interval ends at the first position past its start whose low bits match.
int EndFromLowBits(int start, int low_bits, int mask) {
  int position = start + 1;
  while ((position & mask) != low_bits) ++position;
  return position;
}

int Bit(std::uint8_t value, int bit) {
  return (value >> bit) & 1;
}

}  // namespace

CrtTiming DeriveTiming(const CrtcRegisters& crtc, int dots_per_char, Ticks dot) {
  CrtTiming t;
  t.dot = dot;
  t.dots_per_char = dots_per_char;

  t.chars_total = crtc[0x00] + 5;
  t.chars_displayed = crtc[0x01] + 1;
  t.hblank_start = crtc[0x02];
  const int hblank_end_bits = (crtc[0x03] & 0x1f) | Bit(crtc[0x05], 7) << 5;
  t.hblank_end = EndFromLowBits(t.hblank_start, hblank_end_bits, 0x3f);
  t.hretrace_start = crtc[0x04];
  t.hretrace_end = EndFromLowBits(t.hretrace_start, crtc[0x05] & 0x1f, 0x1f);

  const std::uint8_t overflow = crtc[0x07];
  const std::uint8_t max_scan = crtc[0x09];
  t.lines_total = (crtc[0x06] | Bit(overflow, 0) << 8 | Bit(overflow, 5) << 9) + 2;
  t.lines_displayed = (crtc[0x12] | Bit(overflow, 1) << 8 | Bit(overflow, 6) << 9) + 1;
  t.vretrace_start = crtc[0x10] | Bit(overflow, 2) << 8 | Bit(overflow, 7) << 9;
  t.vretrace_end = EndFromLowBits(t.vretrace_start, crtc[0x11] & 0x0f, 0x0f);
  t.vblank_start = crtc[0x15] | Bit(overflow, 3) << 8 | Bit(max_scan, 5) << 9;
  t.vblank_end = EndFromLowBits(t.vblank_start, crtc[0x16], 0xff);

  t.scans_per_row = ((max_scan & 0x1f) + 1) * (Bit(max_scan, 7) ? 2 : 1);
  return t;
}

}  // namespace pc
