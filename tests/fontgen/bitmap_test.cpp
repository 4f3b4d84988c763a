// The transforms that make stand-ins for glyphs a font lacks.

#include "tools/fontgen/bitmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/fontgen/cp437.h"

namespace fontgen {
namespace {

// Draws small glyphs as rows of text, '#' for a set dot, and compares what Apply makes of one
// picture with another picture. Each transform is a table entry run through a single parameterized
// test, so a new case needs only an input and its expected shape. A separate test checks the code
// page 437 table for duplicates and a few known characters.
Bitmap FromPicture(const std::vector<std::string>& rows) {
  // The first row sets the width, so there must be one, and no later row may be shorter, as the
  // loop indexes them all to that width.
  Bitmap bitmap(static_cast<int>(rows[0].size()), static_cast<int>(rows.size()));
  for (int y = 0; y < bitmap.height(); ++y) {
    for (int x = 0; x < bitmap.width(); ++x) {
      bitmap.set(x, y, rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] == '#');
    }
  }
  return bitmap;
}

struct TransformCase {
  const char* name;
  Transform transform;
  std::vector<std::string> in;
  std::vector<std::string> out;
};

class Transforms : public testing::TestWithParam<TransformCase> {};

TEST_P(Transforms, MakeTheExpectedShape) {
  const TransformCase& c = GetParam();
  EXPECT_EQ(Apply(c.transform, FromPicture(c.in)), FromPicture(c.out));
}

const std::vector<std::string> kDiamond = {"..#..", ".###.", "#####", ".###.", "..#..", "....."};
const std::vector<std::string> kCorner = {"##...", "#....", ".....", ".....", "....."};

// CollapseRows merges the run of three equal rows into one; the three rows left start at row 1 of
// six, with two blank below. The case names become test names, so they must be unique and
// alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    All, Transforms,
    testing::Values(
        TransformCase{"Mirror", Transform::kMirror, {"##...", "#...."}, {"...##", "....#"}},
        TransformCase{"Invert", Transform::kInvert, {"#.", ".#"}, {".#", "#."}},
        TransformCase{"RotateClockwise",
                      Transform::kRotateClockwise,
                      kCorner,
                      {"...##", "....#", ".....", ".....", "....."}},
        // The rows down to the widest, then from it down, each centred in the cell.
        TransformCase{"UpperHalf",
                      Transform::kUpperHalf,
                      kDiamond,
                      {".....", "..#..", ".###.", "#####", ".....", "....."}},
        TransformCase{"LowerHalf",
                      Transform::kLowerHalf,
                      kDiamond,
                      {".....", "#####", ".###.", "..#..", ".....", "....."}},
        TransformCase{"CollapseRows",
                      Transform::kCollapseRows,
                      {"#####", "#...#", "#...#", "#...#", "#####", "....."},
                      {".....", "#####", "#...#", "#####", ".....", "....."}}),
    [](const testing::TestParamInfo<TransformCase>& param) { return param.param.name; });

TEST(Cp437, MapsEachCodeToItsOwnCharacter) {
  std::vector<char32_t> seen;
  for (int code = 0; code < 256; ++code) {
    const char32_t character = Cp437ToUnicode(static_cast<std::uint8_t>(code));
    for (const char32_t other : seen) EXPECT_NE(character, other) << "code " << code;
    seen.push_back(character);
  }
  // A table with two entries swapped would still pass the loop, so these pin some codes to their
  // characters.
  EXPECT_EQ(Cp437ToUnicode(0x41), U'A');
  EXPECT_EQ(Cp437ToUnicode(0x01), U'☺');
  EXPECT_EQ(Cp437ToUnicode(0x7f), U'⌂');
  EXPECT_EQ(Cp437ToUnicode(0xdb), U'█');
  EXPECT_EQ(Cp437ToUnicode(0xff), U'\u00a0');
}

}  // namespace
}  // namespace fontgen
