#pragma once
// The Linux console's PC Screen Font, versions 1 and 2, with its Unicode table.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "tools/fontgen/bitmap.h"

namespace fontgen {

struct PsfFont {
  int width = 0;
  int height = 0;
  std::vector<Bitmap> glyphs;
  // Each character the Unicode table lists, with the glyph it lists it for; a character
  // listed for several glyphs keeps the first. Sequences (a base and combining marks) are left
  // out: a BIOS cell shows single characters.
  std::map<char32_t, std::size_t> glyph_of_char;

  // The glyph for a character, or nullptr if the table lists it nowhere.
  const Bitmap* Find(char32_t character) const;
};

// Throws FontError on a malformed file.
PsfFont ParsePsf(std::span<const std::uint8_t> file);

}  // namespace fontgen
