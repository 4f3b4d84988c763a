/*
 * Runs CheckPicture on temporary drive folders and checks whether it returns nothing or a warning
 * with the right words in it. Small builders assemble a good PCX file or one with a chosen defect,
 * and a table pairs such files with the text expected. The parameterised test puts one table entry
 * on a fresh drive and compares the answer. The plain tests after it set up what bytes alone
 * cannot express: no file, a folder under the picture's name, and symbolic links.
 */
#include "host/core/picture_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/host_streams.h"
#include "tests/support/pcx_fixture.h"

namespace host {
namespace {

using namespace pcx_fixture;

// The bytes come from a function, so they are built when the test runs, not while the table is
// initialised. The expected text is only a part of the warning.
struct PictureCase {
  const char* name;
  std::function<Bytes()> file;
  const char* says;  // empty: no warning
};

// The screen in colour 7 but for one pixel of each colour in `extra`, at the end of the picture.
Bytes Pixels(const Bytes& extra = {0, 1, 2, 3}) {
  // 64000 is 320 x 200. The extras overwrite the last pixels, so the length stays the same and a
  // search that stops early would miss them.
  Bytes pixels(64000, 7);
  std::copy(extra.begin(), extra.end(), pixels.end() - static_cast<std::ptrdiff_t>(extra.size()));
  return pixels;
}

// With no arguments this is the picture that draws no warning; a case changes one argument to
// break one thing. edit_header runs on the finished header, so its bytes win over whatever the
// geometry put there.
Bytes Picture(Geometry g = {}, const std::function<void(Bytes&)>& edit_header = {},
              const Bytes& pixels = Pixels()) {
  Bytes header = Header(g);
  if (edit_header) edit_header(header);
  return Concat({header, Encode(pixels), {0x0c}, TestPalette()});
}

// Header edits go by byte offset: 65 is the plane count and 66 the low byte of the line length.
// 322 is 1 * 256 + 66, and 320 has the same high byte, so changing the low one is enough.
const PictureCase kCases[] = {
    {"TheFormThatShows", [] { return Picture(); }, ""},
    {"AnotherSize", [] { return Picture({.xmax = 639, .ymax = 479}); }, "is 640x480, not 320x200"},
    {"FourBitsAPixel", [] { return Picture({.bits_per_pixel = 4}); },
     "has 1 plane of 4 bits a pixel"},
    {"ThreePlanes", [] { return Picture({}, [](Bytes& h) { h[65] = 3; }); },
     "has 3 planes of 8 bits"},
    {"PaddedLines", [] { return Picture({}, [](Bytes& h) { h[66] = 322 & 0xff; }); },
     "lines of 322 bytes"},
    {"NotEncoded", [] { return Picture({}, [](Bytes& h) { h[2] = 0; }); },
     "is not run-length encoded"},
    {"NoPaletteAtTheEnd",
     [] {
       // The pixels are complete; only the 0x0c marker and the palette after it are left out.
       return Concat({Header({}), Encode(Bytes(64000, 7))});
     },
     "no 256-colour palette"},
    {"APngRenamed", [] { return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'}; },
     "is not PCX but a PNG picture"},
    {"AJpegRenamed",
     [] {
       return Concat({{0xff, 0xd8, 0xff, 0xe0}, Bytes(200, 0)});
     },
     "is not PCX but a JPEG picture"},
    {"Text", [] { return Bytes(300, 'x'); }, "is not a PCX file"},
    {"ShorterThanAHeader",
     [] {
       // These bytes begin as a PCX header does, so it is the length that must rule the file out.
       return Bytes{0x0a, 5, 1, 8};
     },
     "is not a PCX file"},
    {"Empty", [] { return Bytes{}; }, "is empty"},
    {"OneLampIsEnough",
     [] {
       return Picture({}, {}, Pixels({0, 2}));
     },
     ""},
    {"NoColourZero",
     [] {
       return Picture({}, {}, Pixels({1, 2, 3}));
     },
     "has no pixel of colour 0 (the raster bars show only in the border and behind the credit "
     "line)"},
    {"NoLamps", [] { return Picture({}, {}, Pixels({0})); },
     "has no pixel of colours 1 to 3 (nothing flashes with the music)"},
    {"Neither", [] { return Picture({}, {}, Pixels({})); },
     "has no pixel of colour 0 (the raster bars show only in the border and behind the credit "
     "line) and none of colours 1 to 3"},
    // Colours past the screen's 64000 pixels are not shown, so they do not count.
    {"ColourZeroPastTheScreen",
     [] {
       // Pixel 64000 has colour 1 and pixel 64001 colour 0. A check that counted everything it
       // decoded would find colour 0 and stay silent.
       return Concat({Header({}), Encode(Pixels({1})), Encode({0}), {0x0c}, TestPalette()});
     },
     "has no pixel of colour 0"},
};

class PictureCheck : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureCheck, SaysWhatItFound) {
  test_support::TempFolder drive;
  const Bytes bytes = GetParam().file();
  drive.Put("ruvadoru.pcx", std::string(bytes.begin(), bytes.end()));  // DOS matches any case
  const auto warning = CheckPicture(drive.path());
  if (*GetParam().says == '\0') {
    // The message is evaluated only when the assertion fails, which is when there is a warning to
    // dereference.
    EXPECT_FALSE(warning) << *warning;
  } else {
    // ASSERT rather than EXPECT: it leaves the test before the lines below dereference an empty
    // optional.
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find(GetParam().says), std::string::npos) << *warning;
    // The warning has to spell the name as the drive does, here in lower case.
    EXPECT_NE(warning->find("ruvadoru.pcx"), std::string::npos) << *warning;
    EXPECT_EQ(warning->find('\n'), std::string::npos);
  }
}

// The case names become part of the test names, so they must be unique and keep to letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Files, PictureCheck, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(PictureCheckDrive, AMissingPictureOrAFolderInItsPlace) {
  test_support::TempFolder drive;
  auto warning = CheckPicture(drive.path());
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("has no RUVADORU.PCX"), std::string::npos) << *warning;
  std::filesystem::create_directory(drive.path() / "RUVADORU.PCX");
  warning = CheckPicture(drive.path());
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("is not a file"), std::string::npos) << *warning;
}

// The check sees what DOS sees: a link to a picture inside the drive is the picture, a link out of
// it is refused by DOS and so described, never opened.
TEST(PictureCheckDrive, ALinkIsFollowedOnlyInsideTheDrive) {
  test_support::TempFolder outside;
  const Bytes good = Picture();
  outside.Put("elsewhere.pcx", std::string(good.begin(), good.end()));
  // A PNG signature, so that a check which opened the file behind the link would have something to
  // report.
  outside.Put("photo.png", "\x89PNG\r\n\x1a\n");
  test_support::TempFolder drive;
  drive.Put("real.pcx", std::string(good.begin(), good.end()));
  const auto link = drive.path() / "RUVADORU.PCX";
  // Absolute and relative targets are both tried. The relative one reaches the other folder only
  // if both temporary folders have the same parent. The last target lies inside the drive but does
  // not exist, and counts as no picture.
  const struct {
    std::filesystem::path target;
    const char* says;  // empty: no warning
  } cases[] = {
      {"real.pcx", ""},
      {outside.path() / "elsewhere.pcx", "is a link out of the drive"},
      {outside.path() / "photo.png", "is a link out of the drive"},
      {"../" + outside.path().filename().string() + "/photo.png", "is a link out of the drive"},
      {"missing.pcx", "has no RUVADORU.PCX"},
  };
  for (const auto& c : cases) {
    // Removes the link itself, not its target, and does nothing on the first pass. Without it
    // create_symlink would throw on the next one.
    std::filesystem::remove(link);
    std::filesystem::create_symlink(c.target, link);
    const auto warning = CheckPicture(drive.path());
    if (*c.says == '\0') {
      EXPECT_FALSE(warning) << c.target << ": " << *warning;
    } else {
      ASSERT_TRUE(warning) << c.target;
      EXPECT_NE(warning->find(c.says), std::string::npos) << *warning;
      // The word would show that the target's content had been read.
      EXPECT_EQ(warning->find("PNG"), std::string::npos) << *warning;
    }
  }
}

}  // namespace
}  // namespace host
