#include "tools/fontgen/cells.h"

#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "tools/fontgen/cp437.h"
#include "tools/fontgen/reader.h"

namespace fontgen {

namespace {

std::string CodeName(int code) {
  char text[8];
  std::snprintf(text, sizeof text, "%02Xh", code);
  return text;
}

std::string CharName(char32_t character) {
  char text[12];
  std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(character));
  return text;
}

std::string TransformName(Transform transform) {
  switch (transform) {
    case Transform::kNone: return "";
    case Transform::kMirror: return ", mirrored";
    case Transform::kRotateClockwise: return ", turned clockwise";
    case Transform::kInvert: return ", inverted";
    case Transform::kUpperHalf: return ", upper half";
    case Transform::kLowerHalf: return ", lower half";
    case Transform::kCollapseRows: return ", repeated rows collapsed";
  }
  return "";
}

// A glyph made from another one of the same font, for a character it lacks.
template <typename Key>
struct StandIn {
  Key missing;
  Key source;
  std::array<Transform, 3> steps = {};  // applied in order; kNone does nothing
};

template <typename Key>
const StandIn<Key>* FindStandIn(std::span<const StandIn<Key>> table, Key missing) {
  for (const StandIn<Key>& entry : table) {
    if (entry.missing == missing) return &entry;
  }
  return nullptr;
}

template <typename Key>
Bitmap Derive(const StandIn<Key>& stand_in, Bitmap glyph, std::string& note,
              std::string (*name)(Key)) {
  note += name(stand_in.source);
  for (const Transform step : stand_in.steps) {
    if (step == Transform::kNone) continue;
    glyph = Apply(step, glyph);
    note += TransformName(step);
  }
  return glyph;
}

constexpr StandIn<char32_t> kStandIns[] = {
    {0x25ba, 0x25b6, {}},                       // ► is ▶
    {0x25c4, 0x25c0, {}},                       // ◄ is ◀
    {0x25b2, 0x25c6, {Transform::kUpperHalf}},  // ▲ from ◆
    {0x25bc, 0x25c6, {Transform::kLowerHalf}},  // ▼ from ◆
    // ► is ▲ on its side, ◄ that mirrored (a counterclockwise turn would sit a row lower).
    {0x25ba, 0x25c6, {Transform::kUpperHalf, Transform::kRotateClockwise}},
    {0x25c4, 0x25c6, {Transform::kUpperHalf, Transform::kRotateClockwise, Transform::kMirror}},
    {0x2310, 0x00ac, {Transform::kMirror}},  // ⌐ is a reversed ¬
    {0x221e, 0x0038, {Transform::kRotateClockwise, Transform::kCollapseRows}},  // ∞, an 8
    {0x20a7, 0x0050, {}},  // ₧, the peseta sign, by its first letter P
};

// Some fonts list a shape on the glyph of an arrow (▲ on ↑). CP437 has both, so such a
// listing is taken as absent and the shape is made up instead.
struct SharedGlyph {
  char32_t shape;
  char32_t arrow;
};
constexpr SharedGlyph kSharedGlyphs[] = {
    {0x25b2, 0x2191}, {0x25bc, 0x2193}, {0x25b6, 0x2192}, {0x25c0, 0x2190}};

// console-setup's VGA8 fonts draw CP437 C0h-F9h in their Greek block, the glyph listed for
// U+02D0 + code showing that code (the one for β shows Γ, E2h), while the glyphs listed for
// the CP437 Greek and maths letters show other things (α a copy of ß, Γ ├, π ≡ ...). The fault
// shows as α and ß drawn alike, and such a font's E0h-F0h are read from the Greek block. ß and
// µ are listed rightly; ∞'s place, U+03BC, is listed on µ, so it is made from an 8. The line
// pieces there are left alone: these fonts list every double and heavy line on the single-line
// glyphs, and only some of the double ones survive in the Greek block.
struct Relisting {
  char32_t character;
  char32_t drawn_at;
};
constexpr Relisting kShiftedGreek[] = {
    {0x03b1, 0x03b0},  // α
    {0x0393, 0x03b2},  // Γ
    {0x03c0, 0x03b3},  // π
    {0x03a3, 0x03b4},  // Σ
    {0x03c3, 0x03b5},  // σ
    {0x03c4, 0x03b7},  // τ
    {0x03a6, 0x03b8},  // Φ
    {0x0398, 0x03b9},  // Θ
    {0x03a9, 0x03ba},  // Ω
    {0x03b4, 0x03bb},  // δ
    {0x03c6, 0x03bd},  // φ
    {0x03b5, 0x03be},  // ε
    {0x2229, 0x03bf},  // ∩
    {0x2261, 0x03c0},  // ≡
};

bool HasShiftedGreek(const PsfFont& font) {
  const Bitmap* alpha = font.Find(0x03b1);
  const Bitmap* sharp_s = font.Find(0x00df);
  return alpha && sharp_s && *alpha == *sharp_s;
}

// The glyph the font really has for a character, or nullptr.
const Bitmap* GlyphFor(const PsfFont& font, char32_t character, bool shifted_greek,
                       std::string& note) {
  if (shifted_greek) {
    for (const Relisting& relisting : kShiftedGreek) {
      if (relisting.character != character) continue;
      note = "listed wrongly in the font, drawn at " + CharName(relisting.drawn_at);
      return font.Find(relisting.drawn_at);
    }
  }
  const Bitmap* glyph = font.Find(character);
  for (const SharedGlyph& shared : kSharedGlyphs) {
    if (shared.shape == character && glyph && glyph == font.Find(shared.arrow)) return nullptr;
  }
  return glyph;
}

}  // namespace

CellSet BuildCells(std::span<const PsfFont> fonts, int height) {
  constexpr int kWidth = 8;
  if (fonts.empty()) throw FontError("no font for 8x" + std::to_string(height) + " cells");
  std::vector<bool> shifted_greek;
  for (const PsfFont& font : fonts) {
    if (font.width != kWidth || font.height != height) {
      throw FontError("a " + std::to_string(font.width) + "x" + std::to_string(font.height) +
                      " font for 8x" + std::to_string(height) + " cells");
    }
    shifted_greek.push_back(HasShiftedGreek(font));
  }
  auto glyph_in = [&](std::size_t font, char32_t character, std::string& note) {
    return GlyphFor(fonts[font], character, shifted_greek[font], note);
  };
  // Whether a font draws the character with the glyph of another code, as some draw the double
  // lines with the single ones, while a later font tells the two apart: then it lacks it.
  auto drawn_as_another = [&](std::size_t font, char32_t character, const Bitmap* glyph) {
    std::string ignored;
    for (int other = 1; other < 256; ++other) {
      const char32_t other_character = Cp437ToUnicode(static_cast<std::uint8_t>(other));
      if (other_character == character || glyph_in(font, other_character, ignored) != glyph)
        continue;
      for (std::size_t later = font + 1; later < fonts.size(); ++later) {
        const Bitmap* a = glyph_in(later, character, ignored);
        const Bitmap* b = glyph_in(later, other_character, ignored);
        if (a && b && a != b) return true;
      }
    }
    return false;
  };
  // The first font that really has the character, and what the notes say of it.
  auto find = [&](char32_t character, std::string& note) -> const Bitmap* {
    for (std::size_t i = 0; i < fonts.size(); ++i) {
      std::string font_note;
      const Bitmap* glyph = glyph_in(i, character, font_note);
      if (!glyph || drawn_as_another(i, character, glyph)) continue;
      if (i > 0) {
        if (!font_note.empty()) font_note += ", ";
        font_note += "from font " + std::to_string(i + 1);
      }
      note = font_note;
      return glyph;
    }
    return nullptr;
  };
  CellSet set;
  set.cells[0] = Bitmap(kWidth, height);
  set.notes[0] = "blank, as on a PC";
  for (int code = 1; code < 256; ++code) {
    const char32_t character = Cp437ToUnicode(static_cast<std::uint8_t>(code));
    auto& cell = set.cells[static_cast<std::size_t>(code)];
    std::string& note = set.notes[static_cast<std::size_t>(code)];
    if (const Bitmap* glyph = find(character, note)) {
      cell = *glyph;
      continue;
    }
    // The first stand-in whose source a font has.
    const StandIn<char32_t>* stand_in = nullptr;
    const Bitmap* source = nullptr;
    std::string source_note;
    for (const StandIn<char32_t>& entry : kStandIns) {
      if (entry.missing != character) continue;
      if ((source = find(entry.source, source_note))) {
        stand_in = &entry;
        break;
      }
    }
    if (!source) {
      throw FontError("no glyph for code " + CodeName(code) + " (" + CharName(character) +
                      ") and no stand-in");
    }
    note = CharName(character) + " not in the font, made from ";
    cell = Derive(*stand_in, *source, note, CharName);
    if (!source_note.empty()) note += " (" + source_note + ")";
  }
  return set;
}

}  // namespace fontgen
