#include "fontgen/cells.h"

#include <array>
#include <cstdio>
#include <span>
#include <vector>

#include "fontgen/cp437.h"
#include "fontgen/reader.h"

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

// A PCF in CP437 encoding knows no Unicode, so its stand-ins are named by code.
constexpr StandIn<int> kTextStandIns[] = {
    // Terminus has no bullet, but its inverse bullet is a solid cell with a round hole.
    {0x07, 0x08, {Transform::kInvert}},
    // Nor a double note; the single note stands in.
    {0x0e, 0x0d, {}},
};

constexpr StandIn<char32_t> kGraphicsStandIns[] = {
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
constexpr SharedGlyph kSharedGlyphs[] = {{0x25b2, 0x2191}, {0x25bc, 0x2193}};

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

CellSet BuildTextCells(const PcfFont& font) {
  constexpr int kWidth = 8;
  constexpr int kHeight = 16;
  CellSet set;
  // The BIOS draws 00h blank; Terminus has its missing-glyph box there.
  set.cells[0] = Bitmap(kWidth, kHeight);
  set.notes[0] = "blank, as on a PC";
  for (int code = 1; code < 256; ++code) {
    auto& cell = set.cells[static_cast<std::size_t>(code)];
    if (const PcfGlyph* glyph = font.Find(static_cast<std::uint16_t>(code))) {
      cell = CellOf(font, *glyph, kWidth, kHeight);
      continue;
    }
    const StandIn<int>* stand_in = FindStandIn<int>(kTextStandIns, code);
    const PcfGlyph* source =
        stand_in ? font.Find(static_cast<std::uint16_t>(stand_in->source)) : nullptr;
    if (!source) throw FontError("no glyph for code " + CodeName(code) + " and no stand-in");
    std::string& note = set.notes[static_cast<std::size_t>(code)];
    note = "not in the font, made from ";
    cell = Derive(*stand_in, CellOf(font, *source, kWidth, kHeight), note, CodeName);
  }
  return set;
}

CellSet BuildGraphicsCells(const PsfFont& font) {
  constexpr int kWidth = 8;
  constexpr int kHeight = 8;
  if (font.width != kWidth || font.height != kHeight) {
    throw FontError("a " + std::to_string(font.width) + "x" + std::to_string(font.height) +
                    " font for 8x8 cells");
  }
  const bool shifted_greek = HasShiftedGreek(font);
  CellSet set;
  set.cells[0] = Bitmap(kWidth, kHeight);
  set.notes[0] = "blank, as on a PC";
  for (int code = 1; code < 256; ++code) {
    const char32_t character = Cp437ToUnicode(static_cast<std::uint8_t>(code));
    auto& cell = set.cells[static_cast<std::size_t>(code)];
    std::string& note = set.notes[static_cast<std::size_t>(code)];
    if (const Bitmap* glyph = GlyphFor(font, character, shifted_greek, note)) {
      cell = *glyph;
      continue;
    }
    const StandIn<char32_t>* stand_in = FindStandIn<char32_t>(kGraphicsStandIns, character);
    const Bitmap* source =
        stand_in ? GlyphFor(font, stand_in->source, shifted_greek, note) : nullptr;
    if (!source) {
      throw FontError("no glyph for code " + CodeName(code) + " (" + CharName(character) +
                      ") and no stand-in");
    }
    note = CharName(character) + " not in the font, made from ";
    cell = Derive(*stand_in, *source, note, CharName);
  }
  return set;
}

}  // namespace fontgen
