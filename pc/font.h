#pragma once
// The glyphs of the BIOS video services, generated at build time from free fonts shipped by
// Debian (console-setup's VGA16 for the 8x16 text cells and VGA8 for the 8x8 graphics cells).
//
// Both tables are in code page 437 order, one byte per pixel row, top row first, bit 7 the
// leftmost pixel. The tables are made by tools/fontgen into the `ruvadoru_font` library, which
// ruvadoru_pc links.

#include <cstdint>

namespace pc {

// 8 dots wide, 16 rows: the character cells of the 80x25 text mode. The VGA's ninth column
// is not in here; it is blank, or a copy of column 8 for the line graphics C0h-DFh.
extern const std::uint8_t kFont8x16[256][16];

// 8 dots wide, 8 rows: the characters the BIOS draws into the 320x200 graphics mode.
extern const std::uint8_t kFont8x8[256][8];

}  // namespace pc
