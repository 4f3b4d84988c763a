// ruvadoru-picture: the crop and scale, the palette it builds, and the real program on PNG and
// JPEG files, whose pictures then show in the intro with flashing lamps.

#include <gtest/gtest.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "host/core/picture_check.h"
#include "host/output/png.h"
#include "tests/support/program.h"
#include "tests/support/temp_folder.h"
#include "tools/picconv/image.h"

namespace picconv {
namespace {

namespace fs = std::filesystem;

Image Filled(int width, int height, const std::function<std::uint32_t(int, int)>& colour) {
  Image image{width, height,
              std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3)};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = colour(x, y);
      std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      p[0] = static_cast<std::uint8_t>(c >> 16);
      p[1] = static_cast<std::uint8_t>(c >> 8);
      p[2] = static_cast<std::uint8_t>(c);
    }
  return image;
}

std::uint32_t At(const Image& image, int x, int y) {
  const std::uint8_t* p = &image.rgb[(static_cast<std::size_t>(y) * image.width + x) * 3];
  return static_cast<std::uint32_t>(p[0] << 16 | p[1] << 8 | p[2]);
}

// A made-up photo: smooth gradients in every channel and a little texture, tens of thousands
// of colours.
std::uint32_t Photo(int x, int y) {
  const int r = (x * 255 / 639 + (x * y) % 7) & 0xff, g = y * 255 / 479, b = ((x + y) * 3) & 0xff;
  return static_cast<std::uint32_t>(r << 16 | g << 8 | b);
}

constexpr std::uint32_t kRed = 0xff0000, kGreen = 0x00ff00, kBlue = 0x0000ff;

struct CropCase {
  const char* name;
  int width, height;
  std::function<std::uint32_t(int, int)> colour;
};

class Crop : public ::testing::TestWithParam<CropCase> {};

// Three bands, of which only the middle one lies in the 4:3 part: the picture is all of it.
TEST_P(Crop, KeepsTheMiddleFourByThree) {
  const CropCase& c = GetParam();
  const Image screen = FitToScreen(Filled(c.width, c.height, c.colour));
  ASSERT_EQ(screen.width, 320);
  ASSERT_EQ(screen.height, 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) ASSERT_EQ(At(screen, x, y), kGreen) << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Crop,
    ::testing::Values(CropCase{"Wide", 640, 240,
                               [](int x, int) {
                                 return x < 160 ? kRed : x < 480 ? kGreen : kBlue;
                               }},
                      CropCase{"Tall", 300, 800,
                               [](int, int y) {
                                 return y < 287 ? kRed : y < 513 ? kGreen : kBlue;
                               }},
                      CropCase{"SmallerThanTheScreen", 40, 30, [](int, int) { return kGreen; }}),
    [](const auto& test) { return std::string(test.param.name); });

// 4:3 goes to 320x200 whole: a square in the middle is 1/4 of the width and 1/3 of the height
// on screen, as tall as it is wide on a 4:3 monitor.
TEST(Fit, SquaresStaySquareOnAFourByThreeScreen) {
  const Image screen = FitToScreen(Filled(640, 480, [](int x, int y) {
    return x >= 240 && x < 400 && y >= 160 && y < 320 ? kRed : kBlue;
  }));
  int left = 320, right = -1, top = 200, bottom = -1;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if ((At(screen, x, y) >> 16) > 0x80) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  EXPECT_EQ(right - left + 1, 80);         // 160 of 640 pixels across
  EXPECT_NEAR(bottom - top + 1, 66.7, 1);  // 160 of 480 lines, of 200
}

TEST(Palette, EntriesZeroToThreeAreLeftForTheBarsAndTheLamps) {
  const Image screen = FitToScreen(Filled(640, 480, Photo));
  const picgen::Picture picture = ToIntroPicture(screen, {});
  std::set<int> used(picture.pixels.begin(), picture.pixels.end());
  EXPECT_GE(*used.begin(), 4);
  EXPECT_LE(used.size(), 252u);
  EXPECT_GT(used.size(), 200u);  // a photo takes what it is given
  EXPECT_EQ(picture.palette[0].red + picture.palette[0].green + picture.palette[0].blue, 0);
  EXPECT_EQ(picture.palette[1].red, 30);
  EXPECT_EQ(picture.palette[2].green, 30);
  EXPECT_EQ(picture.palette[3].blue, 30);
  EXPECT_EQ(picture.palette[15].red + picture.palette[15].green + picture.palette[15].blue, 189);

  // Dithered to the palette, the picture keeps its light on average, block by block: the
  // mean of each component in linear light (as the eye mixes neighbouring pixels).
  const auto linear = [](int component) { return std::pow(component / 255.0, 2.2); };
  double worst = 0;
  for (int by = 0; by < 200; by += 20)
    for (int bx = 0; bx < 320; bx += 32) {
      double want[3] = {}, got[3] = {};
      for (int y = by; y < by + 20; ++y)
        for (int x = bx; x < bx + 32; ++x) {
          const std::uint32_t c = At(screen, x, y);
          const picgen::Rgb6& p = picture.palette[picture.pixels[y * 320 + x]];
          const int source[3] = {static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xff),
                                 static_cast<int>(c & 0xff)};
          const int mapped[3] = {p.red * 255 / 63, p.green * 255 / 63, p.blue * 255 / 63};
          for (int k = 0; k < 3; ++k) want[k] += linear(source[k]), got[k] += linear(mapped[k]);
        }
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - want[k]) / 640);
    }
  EXPECT_LT(worst, 0.03);
}

// Dithering: where a smooth gradient falls between the palette's colours, neighbouring pixels
// alternate between them instead of lying in flat bands.
TEST(Palette, SmoothGradientsAreDithered) {
  const Image screen = FitToScreen(Filled(640, 480, [](int x, int y) {
    return static_cast<std::uint32_t>((x * 255 / 639) << 16 | (y * 255 / 479) << 8 | 0x40);
  }));
  const picgen::Picture picture = ToIntroPicture(screen, {});
  int changes = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 1; x < 320; ++x)
      changes += picture.pixels[y * 320 + x] != picture.pixels[y * 320 + x - 1];
  EXPECT_GT(changes, 200 * 319 / 4);
}

TEST(Palette, LampsAreDiscsOfEntriesOneToThree) {
  const Point lamps[] = {{40, 50}, {160, 100}, {300, 190}};
  const picgen::Picture picture = ToIntroPicture(FitToScreen(Filled(640, 480, Photo)), lamps);
  for (int i = 0; i < 3; ++i) {
    const auto pixel = [&](int dx, int dy) {
      return picture.pixels[(lamps[i].y + dy) * 320 + lamps[i].x + dx];
    };
    EXPECT_EQ(pixel(0, 0), 1 + i);
    EXPECT_EQ(pixel(-10, 0), 1 + i);
    EXPECT_EQ(pixel(0, -8), 1 + i);  // 8 lines are 9.6 pixels across on screen
    EXPECT_GE(pixel(-15, 0), 4);     // past the rim
    EXPECT_GE(pixel(0, -11 + (i == 2 ? 0 : -1)), 4);
  }
  const auto count = std::count_if(picture.pixels.begin(), picture.pixels.end(),
                                   [](std::uint8_t p) { return p >= 1 && p <= 3; });
  EXPECT_GT(count, 3 * 300);  // a disc of radius 11, squeezed to 5/6 of its height, is ~316
}

// The real programs.

using e2e::Result;

class Converter : public ::testing::Test {
 protected:
  Result Run(const char* binary, const std::vector<std::string>& args) {
    const pid_t pid = e2e::StartProgram(binary, args, dir_ / "out", dir_ / "err");
    const int code = e2e::WaitForExit(pid);
    return {code, e2e::ReadFile(dir_ / "out"), e2e::ReadFile(dir_ / "err")};
  }

  fs::path WritePhotoPng() {
    std::vector<std::uint32_t> pixels(800 * 600);
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x) pixels[y * 800 + x] = Photo(x * 640 / 800, y * 480 / 600);
    const fs::path path = dir_ / "photo.png";
    host::WritePng(pixels.data(), 800, 600, 800, path.string());
    return path;
  }

  // A JPEG file, with an EXIF block that gives its orientation unless that is 0.
  fs::path WriteJpeg(const Image& image, const std::string& name, int orientation = 0) {
    const fs::path path = dir_ / name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    jpeg_compress_struct info{};
    jpeg_error_mgr error{};
    info.err = jpeg_std_error(&error);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, file);
    info.image_width = static_cast<JDIMENSION>(image.width);
    info.image_height = static_cast<JDIMENSION>(image.height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    jpeg_start_compress(&info, TRUE);
    if (orientation) {
      // "Exif", a big-endian TIFF header and one IFD with the orientation (a SHORT).
      const JOCTET exif[] = {
          'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
          8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<JOCTET>(orientation),
          0,   0,   0,   0,    0,    0};
      jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
    }
    while (info.next_scanline < info.image_height) {
      JSAMPROW row = const_cast<JSAMPROW>(&image.rgb[info.next_scanline * image.width * 3]);
      jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::fclose(file);
    return path;
  }
  fs::path WritePhotoJpeg() { return WriteJpeg(Filled(1000, 600, Photo), "photo.jpg"); }

  test_support::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
};

// Converted, the picture passes the host's own look, and in the intro the lamps flash: each
// lamp's centre shows both its bright and its dim colour, frame by frame over a second and a half
// of the default song from the bar where its snare comes in.
TEST_F(Converter, APngPhotoShowsInTheIntroWithFlashingLamps) {
  const fs::path drive = dir_ / "drive";
  fs::create_directory(drive);
  const Result made =
      Run(RUVADORU_PICTURE_BINARY, {"--lamps", "60,150:160,150:260,150", WritePhotoPng().string(),
                                    (drive / "RUVADORU.PCX").string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_FALSE(host::CheckPicture(drive)) << *host::CheckPicture(drive);

  std::vector<std::string> args = {"--headless", "--drive", drive.string(), "--keys", "esc@8.5"};
  constexpr int kShots = 105;
  const auto shot = [&](int i) { return dir_ / ("f" + std::to_string(i) + ".png"); };
  for (int i = 0; i < kShots; ++i)
    args.insert(args.end(), {"--shot", std::to_string(6.5 + i / 70.0) + ":" + shot(i).string()});
  const Result ran = Run(RUVADORU_BINARY, args);
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_EQ(ran.err, "");  // no warning about the picture
  std::set<std::uint32_t> seen[3];
  for (int i = 0; i < kShots; ++i) {
    const Image frame = ReadImage(shot(i).string());
    ASSERT_EQ(frame.width, 640);
    for (int lamp = 0; lamp < 3; ++lamp) seen[lamp].insert(At(frame, (60 + 100 * lamp) * 2, 300));
  }
  const std::uint32_t bright[] = {0xff0000, 0x00ff00, 0x0000ff};
  const std::uint32_t dim[] = {0x790000, 0x007900, 0x000079};
  for (int lamp = 0; lamp < 3; ++lamp) {
    EXPECT_TRUE(seen[lamp].count(bright[lamp])) << "lamp " << lamp + 1;
    EXPECT_TRUE(seen[lamp].count(dim[lamp])) << "lamp " << lamp + 1;
    EXPECT_EQ(seen[lamp].size(), 2u) << "lamp " << lamp + 1;
  }
}

TEST_F(Converter, AJpegPhotoToo) {
  const fs::path out = dir_ / "RUVADORU.PCX";
  const Result made = Run(RUVADORU_PICTURE_BINARY, {WritePhotoJpeg().string(), out.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_FALSE(host::CheckPicture(dir_));
}

// A camera's JPEG is turned as its EXIF orientation says: the quarter of the stored picture that
// comes to the top left, for each of the eight.
TEST_F(Converter, JpegsAreTurnedAsTheirExifOrientationSays) {
  constexpr std::uint32_t kWhite = 0xffffff;
  const Image stored = Filled(40, 20, [](int x, int y) {
    return y < 10 ? (x < 20 ? kRed : kGreen) : (x < 20 ? kBlue : kWhite);
  });
  const std::uint32_t top_left[] = {kRed, kGreen, kWhite, kBlue, kRed, kBlue, kWhite, kGreen};
  for (int orientation = 1; orientation <= 8; ++orientation) {
    const Image seen =
        ReadImage(WriteJpeg(stored, "o" + std::to_string(orientation) + ".jpg", orientation));
    EXPECT_EQ(seen.width, orientation >= 5 ? 20 : 40) << orientation;
    const std::uint32_t c = At(seen, 3, 3);
    // The nearest of the four colours, through the JPEG's blur.
    const auto distance = [&](std::uint32_t want) {
      int d = 0;
      for (int shift : {16, 8, 0})
        d += std::abs(int(c >> shift & 0xff) - int(want >> shift & 0xff));
      return d;
    };
    EXPECT_LT(distance(top_left[orientation - 1]), 60) << "orientation " << orientation;
  }
}

TEST_F(Converter, FailuresSayWhatAndWriteNothing) {
  std::ofstream(dir_ / "notes.txt") << "not a picture";
  const std::string png = WritePhotoPng().string(), out = (dir_ / "OUT.PCX").string();
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } cases[] = {
      {{png}, 64, "Usage:"},
      {{"--lamps", "1,2:3,4", png, out}, 64, "three X,Y"},
      {{"--lamps", "1,2:3,4:320,0", png, out}, 64, "X 0-319"},
      {{"--frob", png, out}, 64, "unknown option '--frob'"},
      {{(dir_ / "none.png").string(), out}, 65, "No such file"},
      {{(dir_ / "notes.txt").string(), out}, 65, "neither a PNG nor a JPEG"},
      {{png, (dir_ / "no" / "OUT.PCX").string()}, 73, "cannot write"},
  };
  for (const auto& c : cases) {
    const Result r = Run(RUVADORU_PICTURE_BINARY, c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace picconv
