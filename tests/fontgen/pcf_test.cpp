// The PCF reader against fonts that bdftopcf wrote from tiny.bdf and far.bdf in each byte
// order, bit order, padding and scan unit (fixtures/make_fixtures.sh).

#include "fontgen/pcf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fontgen/reader.h"

namespace fontgen {
namespace {

std::vector<std::uint8_t> Fixture(const std::string& name) {
  return ReadFontFile(std::string(FONTGEN_FIXTURES) + "/" + name);
}

// A bitmap as rows of '#' and '.'.
std::vector<std::string> Picture(const Bitmap& bitmap) {
  std::vector<std::string> rows;
  for (int y = 0; y < bitmap.height(); ++y) {
    std::string row;
    for (int x = 0; x < bitmap.width(); ++x) row += bitmap.at(x, y) ? '#' : '.';
    rows.push_back(row);
  }
  return rows;
}

class TinyFont : public testing::TestWithParam<const char*> {};

TEST_P(TinyFont, ReadsEveryGlyphAsTheBdfDrawsIt) {
  const PcfFont font = ParsePcf(Fixture(GetParam()));
  EXPECT_EQ(font.ascent, 6);
  EXPECT_EQ(font.descent, 2);
  EXPECT_EQ(font.glyph_of_code.size(), 3u);

  const PcfGlyph* wide = font.Find(65);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->left_bearing, 0);
  EXPECT_EQ(wide->right_bearing, 10);
  EXPECT_EQ(wide->advance, 10);
  EXPECT_EQ(wide->ascent, 6);
  EXPECT_EQ(wide->descent, 0);
  EXPECT_EQ(Picture(wide->ink),
            (std::vector<std::string>{"##########", "#........#", "#.##..#..#", "#...##...#",
                                      "##.......#", "#.#.#.#.##"}));

  const PcfGlyph* low = font.Find(98);
  ASSERT_NE(low, nullptr);
  EXPECT_EQ(low->left_bearing, 2);
  EXPECT_EQ(low->ascent, 2);
  EXPECT_EQ(low->descent, 2);
  EXPECT_EQ(Picture(low->ink), (std::vector<std::string>{"#..", ".#.", "..#", "##."}));

  const PcfGlyph* dot = font.Find(0x0141);  // byte 1 = 01h, byte 2 = 41h
  ASSERT_NE(dot, nullptr);
  EXPECT_EQ(dot->ascent, 6);
  EXPECT_EQ(Picture(dot->ink), (std::vector<std::string>{"#"}));

  EXPECT_EQ(font.Find(66), nullptr);  // a gap in the encoding table
  EXPECT_EQ(font.Find(0x0041 + 0x0200), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Formats, TinyFont,
                         testing::Values("tiny_msbyte_msbit_pad1_unit1.pcf",
                                         "tiny_lsbyte_lsbit_pad4_unit4.pcf",
                                         "tiny_lsbyte_msbit_pad4_unit2.pcf",
                                         "tiny_msbyte_lsbit_pad4_unit4.pcf"));

TEST(Pcf, ReadsUncompressedMetricsInBothByteOrders) {
  for (const char* name : {"far_lsbyte.pcf", "far_msbyte.pcf"}) {
    SCOPED_TRACE(name);
    const PcfFont font = ParsePcf(Fixture(name));
    const PcfGlyph* far = font.Find(70);
    ASSERT_NE(far, nullptr);
    EXPECT_EQ(far->left_bearing, 200);
    EXPECT_EQ(far->right_bearing, 202);
    EXPECT_EQ(far->advance, 210);
    EXPECT_EQ(far->ascent, 5);
    EXPECT_EQ(far->descent, -3);
    EXPECT_EQ(Picture(far->ink), (std::vector<std::string>{"#.", ".#"}));
  }
}

TEST(Pcf, PlacesAGlyphInItsCellByBearingAndBaseline) {
  const PcfFont font = ParsePcf(Fixture("tiny_msbyte_msbit_pad1_unit1.pcf"));
  // Baseline 6 rows down: the low glyph, 2 up and 2 down from it, two dots in.
  EXPECT_EQ(Picture(CellOf(font, *font.Find(98), 6, 8)),
            (std::vector<std::string>{"......", "......", "......", "......", "..#...", "...#..",
                                      "....#.", "..##.."}));
  EXPECT_THROW(CellOf(font, *font.Find(98), 6, 16), FontError);  // not an 8-row font
  EXPECT_THROW(CellOf(font, *font.Find(65), 8, 8), FontError);   // 10 dots in 8
}

TEST(Pcf, RejectsWhatIsNotAWholePcfFont) {
  const std::vector<std::uint8_t> good = Fixture("tiny_lsbyte_msbit_pad4_unit2.pcf");
  // The reader needs all but the tail of the last table, the BDF accelerators, of which it
  // reads the format, the flags, the ascent and the descent: every shorter cut must fail.
  std::size_t needed = 0;
  Reader toc(good, 4, ByteOrder::kLittleEndian);
  for (std::uint32_t tables = toc.U32(); tables > 0; --tables) {
    const std::uint32_t type = toc.U32();
    toc.Skip(8);
    const std::uint32_t offset = toc.U32();
    if (type == 0x100) needed = offset + 4 + 8 + 4 + 4;
  }
  ASSERT_GT(needed, 0u);
  for (std::size_t size = 0; size < needed; ++size) {
    const std::vector<std::uint8_t> cut(good.begin(),
                                        good.begin() + static_cast<std::ptrdiff_t>(size));
    EXPECT_THROW(ParsePcf(cut), FontError) << "cut to " << size << " bytes";
  }

  std::vector<std::uint8_t> bad_magic = good;
  bad_magic[1] = 'F';
  EXPECT_THROW(ParsePcf(bad_magic), FontError);

  // The table of contents giving the metrics another byte order than the table's own word
  // does; a font without its bitmap table (its type renamed to one the reader does not know).
  std::vector<std::uint8_t> mismatch = good;
  std::vector<std::uint8_t> no_bitmaps = good;
  for (std::size_t entry = 8; entry < 8 + 16 * std::size_t{good[4]}; entry += 16) {
    if (good[entry] == 0x04) mismatch[entry + 4] ^= 0x04;  // metrics: the other byte order
    if (good[entry] == 0x08) no_bitmaps[entry + 1] = 0x40;
  }
  EXPECT_THROW(ParsePcf(mismatch), FontError);
  EXPECT_THROW(ParsePcf(no_bitmaps), FontError);
}

}  // namespace
}  // namespace fontgen
