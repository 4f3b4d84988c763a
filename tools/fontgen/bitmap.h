#pragma once
// A glyph as the font generator handles it: a small monochrome bitmap.

#include <cstdint>
#include <vector>

namespace fontgen {

class Bitmap {
 public:
  Bitmap() = default;
  Bitmap(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  bool at(int x, int y) const { return pixels_[Index(x, y)] != 0; }
  void set(int x, int y, bool on) { pixels_[Index(x, y)] = on ? 1 : 0; }

  // The rows of an 8-dot-wide bitmap as bytes, bit 7 the leftmost pixel.
  std::vector<std::uint8_t> PackedRows() const;

  friend bool operator==(const Bitmap&, const Bitmap&) = default;

 private:
  std::size_t Index(int x, int y) const;

  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint8_t> pixels_;  // row-major, 0 or 1
};

// Ways of deriving a glyph a font lacks from one it has.
enum class Transform {
  kNone,
  kMirror,           // left-right
  kRotateClockwise,  // a quarter turn; square bitmaps only
  kInvert,           // every pixel flipped
  kUpperHalf,        // the rows down to the widest, centred: ◆ gives ▲
  kLowerHalf,        // the rows from the widest down, centred: ◆ gives ▼
  kCollapseRows,     // runs of equal rows made one, centred: a squat ∞ from a sideways 8
};

Bitmap Apply(Transform transform, const Bitmap& glyph);

}  // namespace fontgen
