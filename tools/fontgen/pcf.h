#pragma once
// The X11 Portable Compiled Format for bitmap fonts: the tables a character-cell renderer
// needs (accelerators for the font's ascent and descent, metrics, bitmaps, encodings).

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "fontgen/bitmap.h"

namespace fontgen {

struct PcfGlyph {
  // Pixels, relative to the origin on the baseline, x to the right, ascent upwards.
  int left_bearing = 0;   // leftmost inked column
  int right_bearing = 0;  // one past the rightmost inked column
  int advance = 0;
  int ascent = 0;   // rows above the baseline
  int descent = 0;  // rows below it
  Bitmap ink;       // (right - left bearing) x (ascent + descent)
};

struct PcfFont {
  int ascent = 0;  // of the font's line, from the accelerator table
  int descent = 0;
  std::vector<PcfGlyph> glyphs;
  std::map<std::uint16_t, std::size_t> glyph_of_code;  // encoding (byte1 * 256 + byte2)

  // The glyph drawn for a code, or nullptr if the font has none.
  const PcfGlyph* Find(std::uint16_t code) const;
};

// Throws FontError on a malformed file or one that lacks a table this reader needs.
PcfFont ParsePcf(std::span<const std::uint8_t> file);

// The glyph placed in a width x height character cell whose top is the font's ascent above
// the baseline. Throws FontError if the font's line is not that high or the ink leaves the cell.
Bitmap CellOf(const PcfFont& font, const PcfGlyph& glyph, int width, int height);

}  // namespace fontgen
