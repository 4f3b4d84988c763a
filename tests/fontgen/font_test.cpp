// The compiled-in BIOS fonts: the shapes of characters whose form is known, in both fonts, in
// code page 437 order.

#include "pc/font.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

namespace {

std::span<const std::uint8_t> Text(int code) {
  return pc::kFont8x16[code];
}
std::span<const std::uint8_t> Graphics(int code) {
  return pc::kFont8x8[code];
}

int Ink(std::span<const std::uint8_t> rows, std::size_t first = 0, std::size_t count = 99) {
  int dots = 0;
  for (std::size_t y = first; y < rows.size() && y < first + count; ++y) {
    dots += std::popcount(rows[y]);
  }
  return dots;
}

// Rows with ink, top and bottom.
std::pair<int, int> InkRows(std::span<const std::uint8_t> rows) {
  int top = -1;
  int bottom = -1;
  for (std::size_t y = 0; y < rows.size(); ++y) {
    if (rows[y] == 0) continue;
    if (top < 0) top = static_cast<int>(y);
    bottom = static_cast<int>(y);
  }
  return {top, bottom};
}

struct Font {
  const char* name;
  std::span<const std::uint8_t> (*glyph)(int code);
  int rows;
};

class BothFonts : public testing::TestWithParam<Font> {};

TEST_P(BothFonts, BlankAndSolidCells) {
  const Font& font = GetParam();
  for (const int blank : {0x00, 0x20, 0xff}) EXPECT_EQ(Ink(font.glyph(blank)), 0) << blank;
  for (const std::uint8_t row : font.glyph(0xdb)) EXPECT_EQ(row, 0xff);  // █
  // ▀ and ▄ are solid rows above blank ones or below, meeting at the middle or a row above it
  // (the VGA's ▀ is seven of sixteen rows); ▌ and ▐ split the cell down the middle.
  const int half = font.rows / 2;
  for (const int code : {0xdf, 0xdc}) {
    const auto rows = font.glyph(code);
    int solid = 0;
    for (int y = 0; y < font.rows; ++y) {
      const bool top = code == 0xdf;
      const std::uint8_t row = rows[static_cast<std::size_t>(top ? y : font.rows - 1 - y)];
      if (row == 0xff && solid == y)
        ++solid;
      else
        EXPECT_EQ(row, 0x00) << std::hex << code << std::dec << " row " << y;
    }
    EXPECT_GE(solid, code == 0xdf ? half - 1 : half) << std::hex << code;
    EXPECT_LE(solid, code == 0xdf ? half : half + 1) << std::hex << code;
  }
  for (int y = 0; y < font.rows; ++y) {
    EXPECT_EQ(font.glyph(0xdd)[y], 0xf0) << y;
    EXPECT_EQ(font.glyph(0xde)[y], 0x0f) << y;
  }
}

TEST_P(BothFonts, LineGraphicsReachTheEdgesOfTheCell) {
  const Font& font = GetParam();
  const auto vertical = font.glyph(0xb3);  // │: the same dots on every row, mid-cell
  for (const std::uint8_t row : vertical) EXPECT_EQ(row, vertical[0]);
  EXPECT_TRUE(vertical[0] & 0x18) << "no dot in the middle columns";
  EXPECT_LE(std::popcount(vertical[0]), 2);
  const auto horizontal = font.glyph(0xc4);  // ─: one or two full rows, nothing else
  int full = 0;
  for (const std::uint8_t row : horizontal) {
    EXPECT_TRUE(row == 0x00 || row == 0xff);
    full += row == 0xff;
  }
  EXPECT_GE(full, 1);
  EXPECT_LE(full, 2);
  const auto cross = font.glyph(0xc5);  // ┼ is the two laid over each other
  for (int y = 0; y < font.rows; ++y) EXPECT_EQ(cross[y], vertical[y] | horizontal[y]) << y;
}

TEST_P(BothFonts, LettersHaveTheirShapes) {
  const Font& font = GetParam();
  // 'A': a narrow apex at the top, then a crossbar wider than any row above it.
  const auto a = font.glyph('A');
  const auto [a_top, a_bottom] = InkRows(a);
  std::size_t bar = 0;
  for (std::size_t y = static_cast<std::size_t>(a_top) + 1; y < static_cast<std::size_t>(a_bottom);
       ++y) {
    if (std::popcount(a[y]) > std::popcount(a[bar])) bar = y;
  }
  EXPECT_LT(a_top, font.rows / 3);
  EXPECT_LT(std::popcount(a[static_cast<std::size_t>(a_top)]), std::popcount(a[bar]));
  EXPECT_GE(std::popcount(a[bar]), 5) << "no crossbar";
  EXPECT_GT(static_cast<int>(bar), a_top + 1);
  EXPECT_LT(static_cast<int>(bar), a_bottom);

  // '_' only in the bottom rows; space empty.
  const auto [u_top, u_bottom] = InkRows(font.glyph('_'));
  EXPECT_GE(u_top, font.rows * 3 / 4);
  EXPECT_GE(u_bottom, u_top);

  // 'i' has a dot over a gap; 'l' is one stroke, and they differ.
  const auto i = font.glyph('i');
  const auto [i_top, i_bottom] = InkRows(i);
  bool gap = false;
  for (int y = i_top; y < i_bottom; ++y) gap = gap || i[static_cast<std::size_t>(y)] == 0;
  EXPECT_TRUE(gap) << "'i' without a dot";
  const auto l = font.glyph('l');
  const auto [l_top, l_bottom] = InkRows(l);
  for (int y = l_top; y <= l_bottom; ++y) EXPECT_NE(l[static_cast<std::size_t>(y)], 0) << y;
  EXPECT_LT(l_top, i_top + 1);
}

TEST_P(BothFonts, AccentedLettersAreTheirBaseLetterWithAnAccentOnTop) {
  const Font& font = GetParam();
  struct Pair {
    int accented;
    int base;
  };
  // CP437's own places for these, which Latin-1 has elsewhere.
  for (const Pair& pair : {Pair{0x82, 'e'}, Pair{0x81, 'u'}, Pair{0x84, 'a'}, Pair{0x94, 'o'}}) {
    SCOPED_TRACE(pair.accented);
    const auto accented = font.glyph(pair.accented);
    const auto base = font.glyph(pair.base);
    const int x_height_top = InkRows(base).first;
    // Same from the x-height down, in both; something on top of the accented one only.
    const int below = font.rows == 16 ? x_height_top : x_height_top + 1;
    for (int y = below; y < font.rows; ++y) {
      EXPECT_EQ(accented[static_cast<std::size_t>(y)], base[static_cast<std::size_t>(y)]) << y;
    }
    EXPECT_GT(Ink(accented, 0, static_cast<std::size_t>(x_height_top)), 0);
    EXPECT_EQ(Ink(base, 0, static_cast<std::size_t>(x_height_top)), 0);
  }
}

TEST_P(BothFonts, SymbolsOfTheControlCodesAreDrawn) {
  const Font& font = GetParam();
  for (int code = 0x01; code < 0x20; ++code) EXPECT_GT(Ink(font.glyph(code)), 0) << code;
  EXPECT_GT(Ink(font.glyph(0x7f)), 0);  // ⌂
  // ☺ is an outline with a face in it, ☻ the same face filled.
  EXPECT_LT(Ink(font.glyph(0x01)), Ink(font.glyph(0x02)));
  // • sits mid-cell and ◘ is a solid cell with the bullet cut out.
  const auto [top, bottom] = InkRows(font.glyph(0x07));
  EXPECT_GT(top, 0);
  EXPECT_LT(bottom, font.rows - 1);
  EXPECT_GT(Ink(font.glyph(0x08)), 8 * font.rows / 2);
}

// Codes drawn alike on purpose: in the 8x8 font a stand-in that is a copy of another glyph, and
// the double lines, which console-setup's VGA8 fonts draw single (the 8x16 cells take them from
// a second font that draws them double). Any other pair alike is a glyph taken from the wrong
// place.
std::vector<std::pair<int, int>> Twins(int rows) {
  if (rows == 16) return {};
  std::vector<std::pair<int, int>> twins = {{0x50, 0x9e}};  // ₧ is P
  // Each double or mixed line piece, and the single one it is drawn as.
  const std::pair<int, int> singles[] = {
      {0xb5, 0xb4}, {0xb6, 0xb4}, {0xb9, 0xb4}, {0xba, 0xb3}, {0xb7, 0xbf}, {0xb8, 0xbf},
      {0xbb, 0xbf}, {0xbc, 0xd9}, {0xbd, 0xd9}, {0xbe, 0xd9}, {0xc6, 0xc3}, {0xc7, 0xc3},
      {0xcc, 0xc3}, {0xc8, 0xc0}, {0xd3, 0xc0}, {0xd4, 0xc0}, {0xc9, 0xda}, {0xd5, 0xda},
      {0xd6, 0xda}, {0xca, 0xc1}, {0xcf, 0xc1}, {0xd0, 0xc1}, {0xcb, 0xc2}, {0xd1, 0xc2},
      {0xd2, 0xc2}, {0xcd, 0xc4}, {0xce, 0xc5}, {0xd7, 0xc5}, {0xd8, 0xc5}};
  for (const auto& [piece, single] : singles) twins.push_back({piece, single});
  return twins;
}

bool SameDrawing(int rows, int a, int b) {
  const auto twins = Twins(rows);
  const int root_a = [&] {
    for (const auto& [piece, single] : twins)
      if (piece == a) return single;
    return a;
  }();
  const int root_b = [&] {
    for (const auto& [piece, single] : twins)
      if (piece == b) return single;
    return b;
  }();
  return root_a == root_b;
}

TEST_P(BothFonts, NoTwoCodesLookAlike) {
  const Font& font = GetParam();
  for (int a = 1; a < 256; ++a) {
    for (int b = a + 1; b < 256; ++b) {
      const auto ga = font.glyph(a);
      const auto gb = font.glyph(b);
      const bool alike = std::equal(ga.begin(), ga.end(), gb.begin());
      const bool blanks = Ink(ga) == 0 && Ink(gb) == 0;  // 20h and FFh
      EXPECT_EQ(alike, blanks || SameDrawing(font.rows, a, b)) << std::hex << a << " and " << b;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, BothFonts, testing::Values(Font{"Text8x16", Text, 16}, Font{"Graphics8x8", Graphics, 8}),
    [](const testing::TestParamInfo<Font>& param) { return param.param.name; });

TEST(GraphicsFont, StandInsKeepTheShapesTheyStandFor) {
  // ▲ and ▼, made from ◆, are each other upside down; ◄ is ► mirrored.
  for (int y = 0; y < 8; ++y) {
    EXPECT_EQ(Graphics(0x1e)[static_cast<std::size_t>(y)],
              Graphics(0x1f)[static_cast<std::size_t>(7 - y)])
        << y;
  }
  for (int y = 0; y < 8; ++y) {
    const std::uint8_t right = Graphics(0x10)[static_cast<std::size_t>(y)];
    std::uint8_t mirrored = 0;
    for (int x = 0; x < 8; ++x) {
      if (right & (0x80 >> x)) mirrored |= static_cast<std::uint8_t>(1 << x);
    }
    EXPECT_EQ(Graphics(0x11)[static_cast<std::size_t>(y)], mirrored) << y;
  }
  // ▲ points up: each row wider than the one above.
  const auto [top, bottom] = InkRows(Graphics(0x1e));
  for (int y = top; y < bottom; ++y) {
    EXPECT_LT(std::popcount(Graphics(0x1e)[static_cast<std::size_t>(y)]),
              std::popcount(Graphics(0x1e)[static_cast<std::size_t>(y + 1)]));
  }
  // Σ and σ, read from where the font really draws them, are not the box pieces and the ≤
  // its table lists for them.
  EXPECT_FALSE(std::equal(Graphics(0xe4).begin(), Graphics(0xe4).end(), Graphics(0xd3).begin()));
  EXPECT_FALSE(std::equal(Graphics(0xe5).begin(), Graphics(0xe5).end(), Graphics(0xf3).begin()));
}

}  // namespace
