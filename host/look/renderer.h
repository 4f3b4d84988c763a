#pragma once
// What each look provides to the pipeline, and the pieces the looks share. Internal to host/look.

#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "host/look/look.h"

namespace host {

// One look's drawing of frame rows into target rows.
class Renderer {
 public:
  virtual ~Renderer() = default;
  // Called when the frame's or the target's size or the pixel order change.
  virtual void Configure(Size frame, Size target, PixelOrder order) = 0;
  // The frame lines that target row `row` is made of.
  virtual RowBand LinesOf(int row) const = 0;
  // A new frame: lines prepared for the previous one are stale.
  virtual void BeginFrame(const pc::Frame& frame) = 0;
  // Writes target row `row` (rows come top to bottom within a frame).
  virtual void DrawRow(int row, std::uint32_t* out) = 0;
};

std::unique_ptr<Renderer> MakeScaledRenderer(bool smooth);
std::unique_ptr<Renderer> MakeCrtRenderer();

// The looks' heaviest loops are compiled twice on x86-64 Linux with GCC, for AVX2 (twice the
// lanes of the baseline's SSE2) and for any CPU, and the loader picks one at start-up. AVX2
// without fused multiply-add, so that both give the same pixels. Elsewhere, the plain loops.
#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__)
#define RUVADORU_LOOK_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define RUVADORU_LOOK_CLONES
#endif

// Where an output pixel (or row) takes its colour from frame dots (or lines).
struct FilterTap {
  int index = 0;   // the first dot or line
  int weight = 0;  // of the next one, out of 256
};
// Area coverage: each of `to` pixels averages the part of `from` dots it covers; a pixel across
// an edge mixes two dots (the pixels are never smaller than half a dot in practice).
std::vector<FilterTap> AreaTaps(int from, int to);
// The dot under each pixel's centre.
std::vector<FilterTap> CentreTaps(int from, int to);

// a and b mixed, `weight` of 256 from b, byte by byte (so any channel order, alpha included).
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, int weight) {
  const auto w = static_cast<std::uint32_t>(weight), v = 256 - w;
  const std::uint32_t even = ((a & 0xff00ff) * v + (b & 0xff00ff) * w) >> 8 & 0xff00ff;
  const std::uint32_t odd = ((a >> 8 & 0xff00ff) * v + (b >> 8 & 0xff00ff) * w) & 0xff00ff00;
  return even | odd;
}

// An opaque output pixel of red, green and blue in `order`.
inline std::uint32_t PackPixel(std::uint32_t r, std::uint32_t g, std::uint32_t b,
                               PixelOrder order) {
  if (order == PixelOrder::kXrgb) return 0xff000000u | r << 16 | g << 8 | b;
  if constexpr (std::endian::native == std::endian::little)
    return 0xff000000u | b << 16 | g << 8 | r;
  else
    return r << 24 | g << 16 | b << 8 | 0xffu;
}
// A frame pixel (0x00RRGGBB) as an output pixel.
inline std::uint32_t ConvertPixel(std::uint32_t c, PixelOrder order) {
  if (order == PixelOrder::kXrgb) return 0xff000000u | c;
  return PackPixel(c >> 16 & 0xff, c >> 8 & 0xff, c & 0xff, order);
}

// Frame lines prepared for the target's width, a few at a time: rows go top to bottom, so the
// lines they read only move down and each is prepared once a frame.
template <typename T>
class LineRing {
 public:
  void Resize(std::size_t line_size) {
    line_size_ = line_size;
    data_.assign(line_size * kSlots, T{});
    Clear();
  }
  void Clear() { tags_.fill(-1); }
  // The prepared line; `prepare(line, out)` fills it when it is not in the ring.
  template <typename Prepare>
  T* Get(int line, Prepare&& prepare) {
    const auto slot = static_cast<std::size_t>(line) % kSlots;
    T* out = data_.data() + slot * line_size_;
    if (tags_[slot] != line) {
      prepare(line, out);
      tags_[slot] = line;
    }
    return out;
  }

 private:
  static constexpr std::size_t kSlots = 8;
  std::size_t line_size_ = 0;
  std::vector<T> data_;
  std::array<int, kSlots> tags_{};
};

}  // namespace host
