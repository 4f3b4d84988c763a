#include "host/core/picture_check.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/pcx_fixture.h"
#include "tests/support/host_streams.h"

namespace host {
namespace {

using namespace pcx_fixture;

struct PictureCase {
  const char* name;
  std::function<Bytes()> file;
  const char* says;  // empty: no warning
};

Bytes Picture(Geometry g = {}, const std::function<void(Bytes&)>& edit_header = {}) {
  Bytes header = Header(g);
  if (edit_header) edit_header(header);
  return Concat({header, Encode(Bytes(64000, 7)), {0x0c}, TestPalette()});
}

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
       return Bytes{0x0a, 5, 1, 8};
     },
     "is not a PCX file"},
    {"Empty", [] { return Bytes{}; }, "is empty"},
};

class PictureCheck : public ::testing::TestWithParam<PictureCase> {};

TEST_P(PictureCheck, SaysWhatItFound) {
  test_support::TempFolder drive;
  const Bytes bytes = GetParam().file();
  drive.Put("ruvadoru.pcx", std::string(bytes.begin(), bytes.end()));  // DOS matches any case
  const auto warning = CheckPicture(drive.path());
  if (*GetParam().says == '\0') {
    EXPECT_FALSE(warning) << *warning;
  } else {
    ASSERT_TRUE(warning);
    EXPECT_NE(warning->find(GetParam().says), std::string::npos) << *warning;
    EXPECT_NE(warning->find("ruvadoru.pcx"), std::string::npos) << *warning;
    EXPECT_EQ(warning->find('\n'), std::string::npos);
  }
}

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

}  // namespace
}  // namespace host
