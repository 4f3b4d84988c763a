// ruvadoru-picture: the crop and scale, the palette it builds, and the real program on PNG and
// JPEG files, whose pictures then show in the intro with flashing lamps.

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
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
  Image image{
      width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 3), {}};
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
  const Conversion made = ToIntroPicture(screen, {});
  const picgen::Picture& picture = made.picture;
  // Outside the lamps.
  const auto in_lamp = [&](int x, int y) {
    return std::any_of(made.lamps.begin(), made.lamps.end(), [&](Point lamp) {
      return x >= lamp.x - kLampLeft && x <= lamp.x + kLampRight && y >= lamp.y - kLampUp &&
             y <= lamp.y + kLampDown;
    });
  };
  std::set<int> used;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      if (!in_lamp(x, y)) used.insert(picture.pixels[y * 320 + x]);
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
      int counted = 0;
      for (int y = by; y < by + 20; ++y)
        for (int x = bx; x < bx + 32; ++x) {
          if (in_lamp(x, y)) continue;
          ++counted;
          const std::uint32_t c = At(screen, x, y);
          const picgen::Rgb6& p = picture.palette[picture.pixels[y * 320 + x]];
          const int source[3] = {static_cast<int>(c >> 16), static_cast<int>(c >> 8 & 0xff),
                                 static_cast<int>(c & 0xff)};
          const int mapped[3] = {p.red * 255 / 63, p.green * 255 / 63, p.blue * 255 / 63};
          for (int k = 0; k < 3; ++k) want[k] += linear(source[k]), got[k] += linear(mapped[k]);
        }
      if (counted < 640) continue;  // a lamp in the block
      for (int k = 0; k < 3; ++k) worst = std::max(worst, std::abs(got[k] - want[k]) / counted);
    }
  EXPECT_LT(worst, 0.035);  // 0.032 measured: the lamps' steel takes some of the entries
}

// Dithering: where a smooth gradient falls between the palette's colours, neighbouring pixels
// alternate between them instead of lying in flat bands.
TEST(Palette, SmoothGradientsAreDithered) {
  const Image screen = FitToScreen(Filled(640, 480, [](int x, int y) {
    return static_cast<std::uint32_t>((x * 255 / 639) << 16 | (y * 255 / 479) << 8 | 0x40);
  }));
  const picgen::Picture picture = ToIntroPicture(screen, {}).picture;
  int changes = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 1; x < 320; ++x)
      changes += picture.pixels[y * 320 + x] != picture.pixels[y * 320 + x - 1];
  EXPECT_GT(changes, 200 * 319 / 4);
}

TEST(Palette, LampsAreDiscsOfEntriesOneToThree) {
  const std::vector<Point> lamps = {{40, 50}, {160, 100}, {300, 190}};
  const picgen::Picture picture =
      ToIntroPicture(FitToScreen(Filled(640, 480, Photo)), lamps).picture;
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

// The screen's pixels and palette of a PCX file as the intro decodes them.
picgen::Picture DecodePcx(const fs::path& path) {
  const std::string bytes = e2e::ReadFile(path);
  picgen::Picture picture;
  if (bytes.size() < 128 + 769) return picture;
  std::size_t at = 128, pixel = 0;
  while (pixel < picture.pixels.size() && at + 1 < bytes.size()) {
    int run = 1;
    auto value = static_cast<std::uint8_t>(bytes[at++]);
    if ((value & 0xc0) == 0xc0) run = value & 0x3f, value = static_cast<std::uint8_t>(bytes[at++]);
    for (; run > 0 && pixel < picture.pixels.size(); --run) picture.pixels[pixel++] = value;
  }
  const std::size_t palette = bytes.size() - 768;
  for (int i = 0; i < 256; ++i)
    picture.palette[i] = {
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(bytes[palette + 3 * i]) >> 2),
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(bytes[palette + 3 * i + 1]) >> 2),
        static_cast<std::uint8_t>(static_cast<std::uint8_t>(bytes[palette + 3 * i + 2]) >> 2)};
  return picture;
}

int Index(const picgen::Picture& picture, int x, int y) {
  return picture.pixels[y * 320 + x];
}

std::uint32_t Colour(const picgen::Picture& picture, int x, int y) {
  const picgen::Rgb6& c = picture.palette[Index(picture, x, y)];
  return static_cast<std::uint32_t>(c.red * 255 / 63 << 16 | c.green * 255 / 63 << 8 |
                                    c.blue * 255 / 63);
}

// The three places from the converter's line: "... at X,Y X,Y X,Y".
std::vector<Point> LampsSaid(const std::string& said) {
  static const std::regex kLine(
      R"(^ruvadoru-picture: wrote .+: \d+ palette entries used; .+; the lamps that flash with )"
      R"(the music at (\d+),(\d+) (\d+),(\d+) (\d+),(\d+)\n$)");
  std::smatch m;
  if (!std::regex_match(said, m, kLine)) return {};
  std::vector<Point> lamps;
  for (int i = 0; i < 3; ++i) lamps.push_back({std::stoi(m[1 + 2 * i]), std::stoi(m[2 + 2 * i])});
  return lamps;
}

// A JPEG's bytes: `components` bytes a pixel in `in`, stored as `stored`; progressive with the
// library's own scans when asked.
struct JpegForm {
  int components = 3;
  J_COLOR_SPACE in = JCS_RGB;
  J_COLOR_SPACE stored = JCS_YCbCr;
  bool progressive = false;
  int orientation = 0;  // an EXIF block with it, unless 0
};

std::string EncodeJpeg(int width, int height, const std::vector<std::uint8_t>& pixels,
                       const JpegForm& form) {
  jpeg_compress_struct info{};
  jpeg_error_mgr error{};
  info.err = jpeg_std_error(&error);
  jpeg_create_compress(&info);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&info, &buffer, &size);
  info.image_width = static_cast<JDIMENSION>(width);
  info.image_height = static_cast<JDIMENSION>(height);
  info.input_components = form.components;
  info.in_color_space = form.in;
  jpeg_set_defaults(&info);
  jpeg_set_colorspace(&info, form.stored);
  jpeg_set_quality(&info, 95, TRUE);
  if (form.progressive) jpeg_simple_progression(&info);
  jpeg_start_compress(&info, TRUE);
  if (form.orientation) {
    // "Exif", a big-endian TIFF header and one IFD with the orientation (a SHORT).
    const JOCTET exif[] = {
        'E', 'x', 'i', 'f',  0,    0, 'M', 'M', 0, 42, 0, 0, 0,
        8,   0,   1,   0x01, 0x12, 0, 3,   0,   0, 0,  1, 0, static_cast<JOCTET>(form.orientation),
        0,   0,   0,   0,    0,    0};
    jpeg_write_marker(&info, JPEG_APP0 + 1, exif, sizeof exif);
  }
  while (info.next_scanline < info.image_height) {
    JSAMPROW row = const_cast<JSAMPROW>(
        &pixels[static_cast<std::size_t>(info.next_scanline) * width * form.components]);
    jpeg_write_scanlines(&info, &row, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::string bytes(reinterpret_cast<const char*>(buffer), size);
  std::free(buffer);
  return bytes;
}

// A progressive JPEG whose last scan (a refinement) comes again until it has `scans` scans.
std::string WithRepeatedScans(const std::string& jpeg, int scans) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == '\xff' && jpeg[i + 1] == '\xda') starts.push_back(i);
  const std::size_t end = jpeg.size() - 2;  // the end marker
  const std::string last = jpeg.substr(starts.back(), end - starts.back());
  std::string out = jpeg.substr(0, end);
  for (int i = static_cast<int>(starts.size()); i < scans; ++i) out += last;
  return out + jpeg.substr(end);
}

// A PNG's signature and header chunk for a picture of any size, and a few bytes of pixels.
std::string PngOfSize(std::uint32_t width, std::uint32_t height) {
  const auto be32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16),
                       static_cast<char>(v >> 8), static_cast<char>(v)};
  };
  const auto chunk = [&](const std::string& type_and_data) {
    std::uint32_t crc = 0xffffffff;
    for (const char c : type_and_data) {
      crc ^= static_cast<std::uint8_t>(c);
      for (int k = 0; k < 8; ++k) crc = crc >> 1 ^ (crc & 1 ? 0xedb88320 : 0);
    }
    return be32(static_cast<std::uint32_t>(type_and_data.size() - 4)) + type_and_data + be32(~crc);
  };
  return "\x89PNG\r\n\x1a\n" +
         chunk("IHDR" + be32(width) + be32(height) + std::string("\x08\x02\0\0\0", 5)) +
         chunk("IDAT" + std::string("\x78\x9c\x03\0\0\0\0\x01", 8));
}

class Converter : public ::testing::Test {
 protected:
  Result Run(const char* binary, const std::vector<std::string>& args) {
    const pid_t pid = e2e::StartProgram(binary, args, dir_ / "out", dir_ / "err");
    const int code = e2e::WaitForExitWithin(pid, std::chrono::seconds(120));
    return {code, e2e::ReadFile(dir_ / "out"), e2e::ReadFile(dir_ / "err")};
  }
  Result Convert(const std::vector<std::string>& args) {
    return Run(RUVADORU_PICTURE_BINARY, args);
  }

  fs::path Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }

  // An 800x600 PNG of `colour` (0xAARRGGBB, alpha 0 transparent) through libpng.
  fs::path WritePng(const std::string& name, const std::function<std::uint32_t(int, int)>& colour) {
    std::vector<std::uint8_t> rgba(800 * 600 * 4);
    for (int y = 0; y < 600; ++y)
      for (int x = 0; x < 800; ++x) {
        const std::uint32_t c = colour(x, y);
        std::uint8_t* p = &rgba[(y * 800 + x) * 4];
        p[0] = static_cast<std::uint8_t>(c >> 16), p[1] = static_cast<std::uint8_t>(c >> 8);
        p[2] = static_cast<std::uint8_t>(c), p[3] = static_cast<std::uint8_t>(c >> 24);
      }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = 800, png.height = 600, png.format = PNG_FORMAT_RGBA;
    const fs::path path = dir_ / name;
    EXPECT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, rgba.data(), 0, nullptr));
    return path;
  }
  // The photo, opaque.
  fs::path WritePhotoPng() {
    return WritePng("photo.png",
                    [](int x, int y) { return 0xff000000 | Photo(x * 640 / 800, y * 480 / 600); });
  }

  fs::path WriteJpeg(const Image& image, const std::string& name, JpegForm form = {}) {
    return Write(name, EncodeJpeg(image.width, image.height, image.rgb, form));
  }
  fs::path WritePhotoJpeg() { return WriteJpeg(Filled(1000, 600, Photo), "photo.jpg"); }

  test_support::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
};

// The sky of a PNG is transparent: the bars show there and only there (two frames of the intro
// differ in those pixels and in the lamps' glass, nowhere else), the lamps go where the picture
// is calm, below the sky, and flash; the preview is the intro's frame, every lamp lit.
TEST_F(Converter, ThroughATransparentSkyTheBarsShowAndTheLampsFoundFlash) {
  const fs::path drive = dir_ / "drive";
  fs::create_directory(drive);
  const fs::path pcx = drive / "RUVADORU.PCX", preview = dir_ / "preview.png";
  const fs::path png = WritePng("sky.png", [](int x, int y) {
    return y < 200 ? 0x00ffffff : 0xff000000 | Photo(x * 640 / 800, y * 480 / 600);
  });
  const Result made = Convert({"--preview", preview.string(), png.string(), pcx.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  const std::vector<Point> lamps = LampsSaid(made.err);
  ASSERT_EQ(lamps.size(), 3u) << made.err;
  const picgen::Picture picture = DecodePcx(pcx);
  const auto bar_pixels = std::count(picture.pixels.begin(), picture.pixels.end(), 0);
  EXPECT_NE(made.err.find("the raster bars show through its " + std::to_string(bar_pixels) +
                          " pixels of colour 0"),
            std::string::npos)
      << made.err;
  EXPECT_NEAR(bar_pixels, 320 * 200 / 3, 320);  // a third of the lines, give or take the edge
  for (int lamp = 0; lamp < 3; ++lamp) {
    EXPECT_EQ(Index(picture, lamps[lamp].x, lamps[lamp].y), 1 + lamp);
    EXPECT_GT(lamps[lamp].y - 12, 67) << "lamp " << lamp + 1 << " over the sky";
  }
  EXPECT_FALSE(host::CheckPicture(drive)) << *host::CheckPicture(drive);

  std::vector<std::string> args = {"--headless", "--drive", drive.string(), "--keys", "esc@8.5"};
  constexpr int kShots = 105;
  const auto shot = [&](int i) { return dir_ / ("f" + std::to_string(i) + ".png"); };
  for (int i = 0; i < kShots; ++i)
    args.insert(args.end(), {"--shot", std::to_string(6.5 + i / 70.0) + ":" + shot(i).string()});
  const Result ran = Run(RUVADORU_BINARY, args);
  ASSERT_EQ(ran.exit_code, 0) << ran.err;
  EXPECT_EQ(ran.err, "");  // no warning about the picture

  std::vector<Image> frames;
  for (int i = 0; i < kShots; ++i) frames.push_back(ReadImage(shot(i).string()));
  ASSERT_EQ(frames[0].width, 640);
  // Below the credit line's row of text.
  const auto index_at = [&](int x, int y) { return Index(picture, x / 2, y / 2); };
  int bars_changed = 0, bars = 0, others_changed = 0;
  for (int y = 16; y < 400; ++y)
    for (int x = 0; x < 640; ++x) {
      const int index = index_at(x, y);
      const bool changed = At(frames[0], x, y) != At(frames[1], x, y);
      if (index == 0)
        bars += 1, bars_changed += changed;
      else if (index > 3)
        others_changed += changed;
    }
  EXPECT_EQ(others_changed, 0);
  EXPECT_GT(bars_changed, bars / 2);

  std::set<std::uint32_t> seen[3];
  for (const Image& frame : frames)
    for (int lamp = 0; lamp < 3; ++lamp)
      seen[lamp].insert(At(frame, lamps[lamp].x * 2, lamps[lamp].y * 2));
  const std::uint32_t bright[] = {0xff0000, 0x00ff00, 0x0000ff};
  const std::uint32_t dim[] = {0x790000, 0x007900, 0x000079};
  for (int lamp = 0; lamp < 3; ++lamp) {
    EXPECT_TRUE(seen[lamp].count(bright[lamp])) << "lamp " << lamp + 1;
    EXPECT_TRUE(seen[lamp].count(dim[lamp])) << "lamp " << lamp + 1;
    EXPECT_EQ(seen[lamp].size(), 2u) << "lamp " << lamp + 1;
  }

  const Image shown = ReadImage(preview.string());
  ASSERT_EQ(shown.width, 640);
  ASSERT_EQ(shown.height, 400);
  std::set<std::uint32_t> bar_colours;
  for (int y = 16; y < 400; ++y)
    for (int x = 0; x < 640; ++x) {
      const int index = index_at(x, y);
      if (index == 0)
        bar_colours.insert(At(shown, x, y));
      else if (index > 3)
        ASSERT_EQ(At(shown, x, y), At(frames[0], x, y)) << x << "," << y;
      else
        ASSERT_EQ(At(shown, x, y), bright[index - 1]) << x << "," << y;
    }
  EXPECT_GT(bar_colours.size(), 10u);
  // The bars' colours are the intro's own.
  std::set<std::uint32_t> shown_by_the_intro;
  for (const Image& frame : frames)
    for (int y = 16; y < 400; ++y)
      if (index_at(100, y) == 0) shown_by_the_intro.insert(At(frame, 100, y));
  for (const std::uint32_t colour : bar_colours)
    EXPECT_TRUE(shown_by_the_intro.count(colour)) << std::hex << colour;
}

// The bars also show where the picture is near a colour, or where a mask is light: a blue sky
// over the photo, or a mask of its top third.
TEST_F(Converter, AColourKeyOrAMaskChoosesWhereTheBarsShow) {
  const fs::path photo = WritePng("photo.png", [](int x, int y) {
    return 0xff000000 | (y < 200 ? 0x1020f0 : Photo(x * 640 / 800, y * 480 / 600));
  });
  const fs::path mask =
      WritePng("mask.png", [](int, int y) { return y < 200 ? 0xffffffff : 0xff000000; });
  const fs::path pcx = dir_ / "OUT.PCX";
  const std::vector<std::string> ways[] = {
      {"--bars-behind", "#0000ff:48"},
      {"--bars-behind", "blue:48"},
      {"--bars-mask", mask.string()},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way[1]);
    std::vector<std::string> args = way;
    args.insert(args.end(), {photo.string(), pcx.string()});
    const Result made = Convert(args);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const picgen::Picture picture = DecodePcx(pcx);
    int wrong = 0;
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        if (y < 66 || y > 67) wrong += (Index(picture, x, y) == 0) != (y < 66);
    EXPECT_EQ(wrong, 0);
  }
}

// Lamps given in the output's pixels are there; a photo without transparency gets the
// converter's word and the host's warning that the bars will not show through it.
TEST_F(Converter, AJpegPhotoWithLampsWhereAsked) {
  const fs::path out = dir_ / "RUVADORU.PCX";
  const Result made =
      Convert({"--lamps", "30,40:160,100:290,180", WritePhotoJpeg().string(), out.string()});
  ASSERT_EQ(made.exit_code, 0) << made.err;
  EXPECT_NE(made.err.find("no pixel of colour 0, so the raster bars show only in the border"),
            std::string::npos)
      << made.err;
  EXPECT_EQ(LampsSaid(made.err), (std::vector<Point>{{30, 40}, {160, 100}, {290, 180}}));
  const picgen::Picture picture = DecodePcx(out);
  EXPECT_EQ(Index(picture, 30, 40), 1);
  EXPECT_EQ(Index(picture, 160, 100), 2);
  EXPECT_EQ(Index(picture, 290, 180), 3);
  const auto warning = host::CheckPicture(dir_);
  ASSERT_TRUE(warning);
  EXPECT_NE(warning->find("has no pixel of colour 0"), std::string::npos) << *warning;
}

// CMYK is stored as Adobe's programs do, inverted (255 no ink), which the library writes with
// Adobe's marker: red on the left, blue on the right, stored as CMYK and as YCCK.
TEST_F(Converter, CmykAndYcckJpegsAreConverted) {
  std::vector<std::uint8_t> cmyk(320 * 240 * 4);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // Red is magenta and yellow ink, blue cyan and magenta; inverted.
      const std::uint8_t ink[] = {static_cast<std::uint8_t>(x < 160 ? 0 : 255), 255,
                                  static_cast<std::uint8_t>(x < 160 ? 255 : 0), 0};
      for (int c = 0; c < 4; ++c)
        cmyk[(y * 320 + x) * 4 + c] = static_cast<std::uint8_t>(255 - ink[c]);
    }
  for (const J_COLOR_SPACE stored : {JCS_CMYK, JCS_YCCK}) {
    SCOPED_TRACE(stored == JCS_CMYK ? "CMYK" : "YCCK");
    const fs::path jpeg =
        Write("cmyk.jpg",
              EncodeJpeg(320, 240, cmyk, {.components = 4, .in = JCS_CMYK, .stored = stored}));
    const fs::path out = dir_ / "OUT.PCX";
    const Result made = Convert({"--lamps", "20,180:50,180:80,180", jpeg.string(), out.string()});
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const picgen::Picture picture = DecodePcx(out);
    const auto near = [](std::uint32_t got, std::uint32_t want) {
      for (int shift : {16, 8, 0})
        if (std::abs(int(got >> shift & 0xff) - int(want >> shift & 0xff)) > 24) return false;
      return true;
    };
    EXPECT_TRUE(near(Colour(picture, 80, 80), kRed)) << std::hex << Colour(picture, 80, 80);
    EXPECT_TRUE(near(Colour(picture, 240, 80), kBlue)) << std::hex << Colour(picture, 240, 80);
  }
}

// A progressive JPEG as an encoder makes it is read (one whose scans repeat is refused: below).
TEST_F(Converter, AProgressiveJpegIsRead) {
  const fs::path out = dir_ / "OUT.PCX";
  const std::string progressive =
      EncodeJpeg(1000, 600, Filled(1000, 600, Photo).rgb, {.progressive = true});
  Write("progressive.jpg", progressive);
  const Result made = Convert({(dir_ / "progressive.jpg").string(), out.string()});
  EXPECT_EQ(made.exit_code, 0) << made.err;
  EXPECT_TRUE(fs::exists(out));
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
    const Image seen = ReadImage(WriteJpeg(stored, "o" + std::to_string(orientation) + ".jpg",
                                           {.orientation = orientation}));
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
  ASSERT_EQ(::mkfifo((dir_ / "fifo.png").c_str(), 0600), 0);
  fs::create_directory(dir_ / "folder.png");
  const std::string small_mask =
      WriteJpeg(Filled(40, 30, [](int, int) { return kRed; }), "small.jpg").string();
  const std::string grey_scans =
      Write("scans.jpg",
            WithRepeatedScans(EncodeJpeg(64, 64, std::vector<std::uint8_t>(64 * 64, 128),
                                         {.components = 1,
                                          .in = JCS_GRAYSCALE,
                                          .stored = JCS_GRAYSCALE,
                                          .progressive = true}),
                              101))
          .string();
  // Progressive JPEGs whose last scan repeats, refused before decoding them takes minutes: by
  // the count of their scans, or by the pixels the scans cover together (8192x8192, 70 scans).
  const std::string large_scans =
      Write("large.jpg",
            WithRepeatedScans(EncodeJpeg(8192, 8192, std::vector<std::uint8_t>(8192 * 8192, 128),
                                         {.components = 1,
                                          .in = JCS_GRAYSCALE,
                                          .stored = JCS_GRAYSCALE,
                                          .progressive = true}),
                              70))
          .string();
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* says;
  } cases[] = {
      {{png}, 64, "Usage:"},
      {{"--lamps", "1,2:3,4", png, out}, 64, "--lamps gives 2 places, not three X,Y"},
      {{"--lamps", "1,2:3,4:320,0", png, out}, 64, "'320,0' is no X,Y on the screen (X 0-319"},
      {{"--lamps", "1,2:3,4:5,6", "--lamps", "7,8:9,10:11,12", png, out},
       64,
       "--lamps is given twice"},
      {{"--bars-behind", "sky", png, out}, 64, "--bars-behind needs COLOUR[:TOLERANCE]"},
      {{"--bars-behind", "red:256", png, out}, 64, "TOLERANCE 0-255, not 'red:256'"},
      {{"--preview", "look.jpg", png, out}, 64, "a preview is a PNG file, named .png"},
      {{"--frob", png, out}, 64, "unknown option '--frob'"},
      {{png, (dir_ / "o.png").string()}, 64, "the picture is written as PCX, named .pcx"},
      {{(dir_ / "none.png").string(), out}, 65, "No such file"},
      {{(dir_ / "notes.txt").string(), out}, 65, "neither a PNG nor a JPEG"},
      {{(dir_ / "fifo.png").string(), out}, 65, "is not a regular file"},
      {{(dir_ / "folder.png").string(), out}, 65, "folder.png: is a folder, not a picture"},
      {{Write("huge.png", PngOfSize(20000, 20000)).string(), out},
       65,
       "20000x20000 pixels is too large"},
      {{"--bars-mask", small_mask, png, out}, 65, "the mask is 40x30 pixels, the picture 800x600"},
      {{grey_scans, out}, 65, "a progressive JPEG of more than 100 scans: refused"},
      {{large_scans, out}, 65, "scans over 8192x8192 pixels: refused, as decoding it could take"},
      {{png, (dir_ / "no" / "OUT.PCX").string()}, 73, "cannot write"},
      {{"--preview", (dir_ / "no" / "p.png").string(), png, out}, 73, "cannot write"},
  };
  for (const auto& c : cases) {
    const Result r = Convert(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.args.size() > 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
}  // namespace picconv
