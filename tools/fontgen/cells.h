#pragma once
// The 256 character cells of a BIOS font in code page 437 order, made from a free font.

#include <array>
#include <span>
#include <string>

#include "tools/fontgen/bitmap.h"
#include "tools/fontgen/psf.h"

namespace fontgen {

struct CellSet {
  std::array<Bitmap, 256> cells;
  // For a cell the font has no glyph for, what stands in; empty for the font's own glyphs.
  std::array<std::string, 256> notes;
};

// 8-dot cells `height` rows tall from PSF fonts of that size, each code's glyph found through
// its Unicode character in the first font that has it.
CellSet BuildCells(std::span<const PsfFont> fonts, int height);

}  // namespace fontgen
