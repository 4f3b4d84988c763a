// The cells made from a list of fonts: each character from the first font that really has it.

#include "tools/fontgen/cells.h"

#include <gtest/gtest.h>

#include <vector>

#include "tools/fontgen/cp437.h"
#include "tools/fontgen/reader.h"

namespace fontgen {
namespace {

// A glyph whose rows spell `tag` and `code`, so that every glyph of a font differs.
Bitmap Glyph(int tag, int code) {
  Bitmap b(8, 8);
  for (int x = 0; x < 8; ++x) {
    b.set(x, 0, (tag >> x) & 1);
    b.set(x, 1, (code >> x) & 1);
  }
  return b;
}

void List(PsfFont& font, char32_t character, Bitmap glyph) {
  font.glyph_of_char[character] = font.glyphs.size();
  font.glyphs.push_back(std::move(glyph));
}

TEST(Cells, EachCharacterComesFromTheFirstFontThatTellsItApart) {
  // The second font has every character of code page 437, each its own glyph.
  PsfFont full{8, 8, {}, {}};
  for (int code = 1; code < 256; ++code) List(full, Cp437ToUnicode(code), Glyph(2, code));
  // The first has 'A', and draws ═ with the glyph of ─, and lacks the rest.
  PsfFont partial{8, 8, {}, {}};
  List(partial, U'A', Glyph(1, 'A'));
  List(partial, U'─', Glyph(1, 0xc4));
  partial.glyph_of_char[U'═'] = partial.glyph_of_char[U'─'];

  const std::vector<PsfFont> fonts = {partial, full};
  const CellSet set = BuildCells(fonts, 8);
  EXPECT_EQ(set.cells['A'], Glyph(1, 'A'));
  EXPECT_TRUE(set.notes['A'].empty());
  // ─ and ═ are one glyph in the first font but two in the second: both come from the second.
  EXPECT_EQ(set.cells[0xc4], Glyph(2, 0xc4));
  EXPECT_EQ(set.cells[0xcd], Glyph(2, 0xcd));
  EXPECT_EQ(set.notes[0xcd], "from font 2");
  EXPECT_EQ(set.cells[0x01], Glyph(2, 0x01));  // ☺, which the first lacks
  EXPECT_EQ(set.cells[0], Bitmap(8, 8));

  // With the first font alone, ═ is drawn as ─ and whatever it lacks is an error.
  EXPECT_THROW(BuildCells(std::vector<PsfFont>{partial}, 8), FontError);
  EXPECT_THROW(BuildCells(std::vector<PsfFont>{full}, 16), FontError);  // an 8-row font
}

}  // namespace
}  // namespace fontgen
