#pragma once
// One composed picture of the VGA's output, as the beam drew it.

#include <cstdint>
#include <vector>

#include "pc/clock.h"

namespace pc {

// A rectangle of a frame's dots and scan lines.
struct FrameArea {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(FrameArea, FrameArea) = default;
};

struct Frame {
  int width = 0;   // dots: 640 in mode 13h, 720 in text mode (more with the border)
  int height = 0;  // scan lines: 400 (more with the border)
  // The active display: all of the frame, or the part inside the overscan border it carries.
  FrameArea display;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB, row by row
  Ticks completed_at = 0;             // virtual time at which the beam finished it
  std::uint64_t number = 0;           // frames completed since power-on, from 1
  // For each scan line, whether it differs from that line of the frame before (number - 1);
  // empty when that one was not composed or had another shape.
  std::vector<std::uint8_t> line_changed;

  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

}  // namespace pc
