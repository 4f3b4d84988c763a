// The PSF reader against small fonts built here byte by byte.

#include "tools/fontgen/psf.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tools/fontgen/reader.h"

namespace fontgen {
namespace {

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// PSF1, 256 glyphs of 4 rows; glyph n's rows are n, n+1, n+2, n+3. Glyph 1 is listed for 'A'
// and for the sequence A + combining acute, glyph 2 for é and again for 'A', glyph 3 for ☺.
std::vector<std::uint8_t> Psf1() {
  std::vector<std::uint8_t> file = {0x36, 0x04, 0x02, 4};
  for (int glyph = 0; glyph < 256; ++glyph) {
    for (int row = 0; row < 4; ++row) file.push_back(static_cast<std::uint8_t>(glyph + row));
  }
  for (int glyph = 0; glyph < 256; ++glyph) {
    switch (glyph) {
      case 1:
        for (std::uint16_t value : {0x0041, 0xfffe, 0x0041, 0x0301}) Put16(file, value);
        break;
      case 2:
        Put16(file, 0x00e9);
        Put16(file, 0x0041);
        break;
      case 3: Put16(file, 0x263a); break;
    }
    Put16(file, 0xffff);
  }
  return file;
}

// PSF2, two glyphs 10 dots wide and 2 rows high (rows of two bytes), a UTF-8 table.
std::vector<std::uint8_t> Psf2(std::vector<std::uint8_t> table) {
  std::vector<std::uint8_t> file;
  Put32(file, 0x864ab572);
  Put32(file, 0);       // version
  Put32(file, 32 + 4);  // header size: four spare bytes follow the fields
  Put32(file, 1);       // flags: has a Unicode table
  Put32(file, 2);       // glyphs
  Put32(file, 4);       // bytes a glyph
  Put32(file, 2);       // height
  Put32(file, 10);      // width
  Put32(file, 0xdeadbeef);
  for (std::uint8_t byte : {0xff, 0xc0, 0x80, 0x40, 0x00, 0x00, 0x01, 0x80}) file.push_back(byte);
  file.insert(file.end(), table.begin(), table.end());
  return file;
}

TEST(Psf, ReadsVersion1GlyphsAndTheirUnicodeTable) {
  const PsfFont font = ParsePsf(Psf1());
  EXPECT_EQ(font.width, 8);
  EXPECT_EQ(font.height, 4);
  ASSERT_EQ(font.glyphs.size(), 256u);
  const Bitmap* smiley = font.Find(0x263a);
  ASSERT_NE(smiley, nullptr);
  EXPECT_EQ(smiley->PackedRows(), (std::vector<std::uint8_t>{3, 4, 5, 6}));
  EXPECT_EQ(font.Find(0x0041), &font.glyphs[1]);  // the first listing wins
  EXPECT_EQ(font.Find(0x00e9), &font.glyphs[2]);
  EXPECT_EQ(font.Find(0x0301), nullptr);  // only inside a sequence
  EXPECT_EQ(font.Find(0x0042), nullptr);
}

TEST(Psf, ReadsVersion2WideGlyphsAndAUtf8Table) {
  // Glyph 0: é; glyph 1: ☺, then a sequence e + combining acute.
  const PsfFont font =
      ParsePsf(Psf2({0xc3, 0xa9, 0xff, 0xe2, 0x98, 0xba, 0xfe, 'e', 0xcc, 0x81, 0xff}));
  EXPECT_EQ(font.width, 10);
  EXPECT_EQ(font.height, 2);
  ASSERT_EQ(font.glyphs.size(), 2u);
  EXPECT_EQ(font.Find(0x00e9), &font.glyphs[0]);
  EXPECT_EQ(font.Find(0x263a), &font.glyphs[1]);
  EXPECT_EQ(font.Find('e'), nullptr);
  const Bitmap& first = font.glyphs[0];
  for (int x = 0; x < 10; ++x) EXPECT_TRUE(first.at(x, 0)) << x;
  for (int x = 0; x < 10; ++x) EXPECT_EQ(first.at(x, 1), x == 0 || x == 9) << x;
  const Bitmap& second = font.glyphs[1];
  for (int x = 0; x < 10; ++x) EXPECT_EQ(second.at(x, 1), x == 7 || x == 8) << x;
}

TEST(Psf, RejectsMalformedFiles) {
  EXPECT_THROW(ParsePsf(std::vector<std::uint8_t>{0x36}), FontError);
  EXPECT_THROW(ParsePsf(std::vector<std::uint8_t>{'P', 'S', 'F', '2', 0, 0, 0, 0}), FontError);
  std::vector<std::uint8_t> cut = Psf1();
  cut.resize(cut.size() - 1);  // the last glyph's entry has no end
  EXPECT_THROW(ParsePsf(cut), FontError);
  cut.resize(4 + 100);  // glyphs cut short
  EXPECT_THROW(ParsePsf(cut), FontError);
  // A continuation byte without a lead byte, an overlong é, a surrogate.
  for (const std::vector<std::uint8_t>& table :
       {std::vector<std::uint8_t>{0x80, 0xff, 0xff}, std::vector<std::uint8_t>{0xc1, 0xa9, 0xff},
        std::vector<std::uint8_t>{0xed, 0xa0, 0x80, 0xff}}) {
    EXPECT_THROW(ParsePsf(Psf2(table)), FontError);
  }
}

}  // namespace
}  // namespace fontgen
