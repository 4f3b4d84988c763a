#pragma once
// Scales a frame to the window on the CPU, for desktops whose OpenGL is itself software (no GPU,
// Xvfb), where a textured quad costs a core.
//
// Smooth scaling averages the frame's dots over the area each window pixel covers: a pixel inside
// one dot takes its colour exactly, a pixel across the edge of two dots mixes them by coverage.
// So every dot keeps one size whatever the scale and nothing is blurred beyond its edges. Sharp
// scaling takes the dot under each pixel's centre. Each frame line is scaled across once and
// every window row is a copy of one such line or a mix of two.

#include <cstdint>
#include <vector>

#include "host/window/geometry.h"

namespace host {

class Scaler {
 public:
  void Configure(Size source, Size target, bool smooth);
  Size source() const { return source_; }
  Size target() const { return target_; }
  bool smooth() const { return smooth_; }

  // `pitch` counts pixels, 0x00RRGGBB (bits 24-31 of the output are `alpha`).
  void Scale(const std::uint32_t* frame, int frame_pitch, std::uint32_t* out, int out_pitch,
             std::uint32_t alpha);

 private:
  struct Tap {
    int index = 0;   // the first dot or line
    int weight = 0;  // of the next one, out of 256
  };
  // A window pixel across a frame line that mixes two dots.
  struct Mixed {
    int x = 0;
    Tap tap;
  };
  static std::vector<Tap> Taps(int from, int to, bool smooth);
  const std::uint32_t* ScaledLine(const std::uint32_t* frame, int frame_pitch, int line);

  Size source_, target_;
  bool smooth_ = true;
  std::vector<int> columns_;  // the dot each window pixel takes first
  std::vector<Mixed> mixed_columns_;
  std::vector<Tap> rows_;
  std::vector<std::uint32_t> lines_;      // each frame line scaled across, target_.width each
  std::vector<std::uint64_t> line_pass_;  // the pass in which each line was scaled
  std::uint64_t pass_ = 0;
};

// a and b mixed, `weight` of 256 from b.
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, int weight) {
  const auto w = static_cast<std::uint32_t>(weight), v = 256 - w;
  const std::uint32_t rb = ((a & 0xff00ff) * v + (b & 0xff00ff) * w) >> 8 & 0xff00ff;
  const std::uint32_t g = ((a & 0x00ff00) * v + (b & 0x00ff00) * w) >> 8 & 0x00ff00;
  return rb | g;
}

}  // namespace host
