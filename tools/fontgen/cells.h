#pragma once
// The 256 character cells of a BIOS font in code page 437 order, made from a free font.

#include <array>
#include <string>

#include "fontgen/bitmap.h"
#include "fontgen/pcf.h"
#include "fontgen/psf.h"

namespace fontgen {

struct CellSet {
  std::array<Bitmap, 256> cells;
  // For a cell the font has no glyph for, what stands in; empty for the font's own glyphs.
  std::array<std::string, 256> notes;
};

// 8x16 cells from a PCF font whose encoding is CP437 itself (codes 00h-FFh).
CellSet BuildTextCells(const PcfFont& font);

// 8x8 cells from a PSF font, each code's glyph found through its Unicode character.
CellSet BuildGraphicsCells(const PsfFont& font);

}  // namespace fontgen
