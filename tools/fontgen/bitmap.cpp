/*
 * Stores monochrome glyphs and derives new ones, leaving the source glyph unchanged. Pixel access
 * goes through Index, which throws outside the bitmap. Apply works in two ways: mirror, turn and
 * invert compute each output pixel from one source pixel, while the half and collapse transforms
 * first pick a list of source rows and then have StackCentred copy them into a blank bitmap of the
 * same size.
 */
#include "tools/fontgen/bitmap.h"

#include <stdexcept>

namespace fontgen {

namespace {

int RowInk(const Bitmap& glyph, int y) {
  int count = 0;
  for (int x = 0; x < glyph.width(); ++x) count += glyph.at(x, y) ? 1 : 0;
  return count;
}

bool RowsEqual(const Bitmap& glyph, int a, int b) {
  for (int x = 0; x < glyph.width(); ++x) {
    if (glyph.at(x, a) != glyph.at(x, b)) return false;
  }
  return true;
}

// The given source rows, in order, stacked in the middle of a bitmap of the glyph's size
// (the spare row of an odd split goes below).
Bitmap StackCentred(const Bitmap& glyph, const std::vector<int>& rows) {
  Bitmap out(glyph.width(), glyph.height());
  // Callers pass distinct rows of the glyph, so the list is never longer than the height and top
  // is not negative. Seven rows in a 16-row glyph give top = 4, with five blank rows below.
  const int top = (glyph.height() - static_cast<int>(rows.size())) / 2;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    for (int x = 0; x < glyph.width(); ++x) {
      out.set(x, top + static_cast<int>(i), glyph.at(x, rows[i]));
    }
  }
  return out;
}

// The inked rows from first to last, inclusive; empty if the glyph is blank.
std::vector<int> InkedRows(const Bitmap& glyph, int first, int last) {
  while (first <= last && RowInk(glyph, first) == 0) ++first;
  while (last >= first && RowInk(glyph, last) == 0) --last;
  std::vector<int> rows;
  for (int y = first; y <= last; ++y) rows.push_back(y);
  return rows;
}

int WidestRow(const Bitmap& glyph) {
  int widest = 0;
  for (int y = 1; y < glyph.height(); ++y) {
    // The strict comparison keeps the topmost of equally wide rows, so a flat widest band belongs
    // to the lower half except for its first row, which both halves share.
    if (RowInk(glyph, y) > RowInk(glyph, widest)) widest = y;
  }
  return widest;
}

}  // namespace

Bitmap::Bitmap(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width * height), 0) {
  if (width < 0 || height < 0) throw std::invalid_argument("negative bitmap size");
}

std::size_t Bitmap::Index(int x, int y) const {
  // x needs its own test: in row-major storage x = width would otherwise land on the first pixel
  // of the next row.
  if (x < 0 || x >= width_ || y < 0 || y >= height_) {
    throw std::out_of_range("pixel outside the bitmap");
  }
  return static_cast<std::size_t>(y * width_ + x);
}

std::vector<std::uint8_t> Bitmap::PackedRows() const {
  if (width_ != 8) throw std::logic_error("only 8-dot-wide bitmaps pack into bytes");
  std::vector<std::uint8_t> rows(static_cast<std::size_t>(height_), 0);
  for (int y = 0; y < height_; ++y) {
    for (int x = 0; x < width_; ++x) {
      if (at(x, y)) rows[static_cast<std::size_t>(y)] |= static_cast<std::uint8_t>(0x80 >> x);
    }
  }
  return rows;
}

Bitmap Apply(Transform transform, const Bitmap& glyph) {
  const int w = glyph.width();
  const int h = glyph.height();
  auto map = [&](auto source) {
    Bitmap out(w, h);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) out.set(x, y, source(x, y));
    }
    return out;
  };
  switch (transform) {
    case Transform::kNone: return glyph;
    case Transform::kMirror: return map([&](int x, int y) { return glyph.at(w - 1 - x, y); });
    case Transform::kRotateClockwise:
      // The left column, read upwards, becomes the top row.
      if (w != h) throw std::logic_error("only square bitmaps can be turned in place");
      // For an 8x8 glyph, output (0, 0) reads source (0, 7) and output (7, 0) reads source (0, 0).
      return map([&](int x, int y) { return glyph.at(y, h - 1 - x); });
    case Transform::kInvert: return map([&](int x, int y) { return !glyph.at(x, y); });
    case Transform::kUpperHalf: return StackCentred(glyph, InkedRows(glyph, 0, WidestRow(glyph)));
    case Transform::kLowerHalf:
      return StackCentred(glyph, InkedRows(glyph, WidestRow(glyph), h - 1));
    case Transform::kCollapseRows: {
      std::vector<int> rows;
      for (const int y : InkedRows(glyph, 0, h - 1)) {
        // Compares with the last kept row only, so rows A A B A become A B A.
        if (rows.empty() || !RowsEqual(glyph, rows.back(), y)) rows.push_back(y);
      }
      return StackCentred(glyph, rows);
    }
  }
  throw std::logic_error("unknown transform");
}

}  // namespace fontgen
