// icongen: the program's icon in the desktop's sizes, drawn from the intro's own colours: the
// three lamps, red, green and blue at full flash, over a band of the raster bars.
//
//   icongen OUTPUT_FOLDER
//
// writes OUTPUT_FOLDER/NxN/apps/ruvadoru.png for each hicolor size, RGBA.

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "intro/raster_bars.h"

namespace {

using namespace intro;

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};
constexpr int kSamples = 4;  // a side: 16 samples a pixel smooth the edges

struct Rgba {
  double r = 0, g = 0, b = 0, a = 0;  // 0 to 1, not premultiplied
};

double FromDac(int level) {
  return level / 63.0;
}

// The icon at a point of the unit square, y downwards.
Rgba Sample(double x, double y) {
  // A rounded square.
  constexpr double kCorner = 0.18;
  const double cx = std::clamp(x, kCorner, 1 - kCorner), cy = std::clamp(y, kCorner, 1 - kCorner);
  if (std::hypot(x - cx, y - cy) > kCorner) return {};
  Rgba c{0.06, 0.06, 0.10, 1};

  // The bars: the intro's table climbed and descended across the middle band.
  constexpr double kBandTop = 0.16, kBandBottom = 0.84;
  if (y >= kBandTop && y < kBandBottom) {
    const double t = (y - kBandTop) / (kBandBottom - kBandTop);  // 0 to 1 down the band
    const int entries = static_cast<int>(BarColors.size());
    const int i = std::min(entries - 1, static_cast<int>((1 - std::abs(2 * t - 1)) * entries));
    c = {FromDac(BarColors[i][0]), FromDac(BarColors[i][1]), FromDac(BarColors[i][2]), 1};
  }

  // The lamps: channels 1, 2 and 3 at their flash, each in a dark rim.
  static const Rgba kLamps[] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
  constexpr double kRadius = 0.1, kRim = 0.03;
  for (int lamp = 0; lamp < 3; ++lamp) {
    const double d = std::hypot(x - (0.2 + 0.3 * lamp), y - 0.5);
    if (d <= kRadius) return kLamps[lamp];
    if (d <= kRadius + kRim) return {0.02, 0.02, 0.02, 1};
  }
  return c;
}

std::vector<std::uint8_t> Draw(int size) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(size) * size * 4);
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) {
      // Colours averaged weighted by coverage, so that the edges blend into transparency.
      double r = 0, g = 0, b = 0, a = 0;
      for (int sy = 0; sy < kSamples; ++sy)
        for (int sx = 0; sx < kSamples; ++sx) {
          const Rgba s =
              Sample((x + (sx + 0.5) / kSamples) / size, (y + (sy + 0.5) / kSamples) / size);
          r += s.r * s.a, g += s.g * s.a, b += s.b * s.a, a += s.a;
        }
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
      const auto byte = [](double v) { return static_cast<std::uint8_t>(std::lround(v * 255)); };
      p[0] = a > 0 ? byte(r / a) : 0;
      p[1] = a > 0 ? byte(g / a) : 0;
      p[2] = a > 0 ? byte(b / a) : 0;
      p[3] = byte(a / (kSamples * kSamples));
    }
  return rgba;
}

// The window's own icon, compiled into the program: SIZE x SIZE RGBA bytes.
int WriteCpp(int size, const char* path) {
  std::FILE* out = std::fopen(path, "w");
  if (!out) {
    std::fprintf(stderr, "icongen: cannot write %s\n", path);
    return 1;
  }
  std::fprintf(out,
               "// Made by tools/icongen: the window's icon, %dx%d RGBA.\n"
               "#include \"host/window/icon.h\"\n\nnamespace host {\n\n"
               "const int kIconSize = %d;\nconst unsigned char kIconRgba[] = {",
               size, size, size);
  const std::vector<std::uint8_t> rgba = Draw(size);
  for (std::size_t i = 0; i < rgba.size(); ++i)
    std::fprintf(out, "%s%d,", i % 16 ? "" : "\n   ", rgba[i]);
  std::fprintf(out, "\n};\n\n}  // namespace host\n");
  return std::fclose(out) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string_view(argv[1]) == "--cpp")
    return WriteCpp(std::atoi(argv[2]), argv[3]);
  if (argc != 2) {
    std::fprintf(stderr, "usage: icongen OUTPUT_FOLDER | icongen --cpp SIZE OUT.cpp\n");
    return 2;
  }
  for (const int size : kSizes) {
    const auto folder = std::filesystem::path(argv[1]) /
                        (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    const auto path = folder / "ruvadoru.png";
    const std::vector<std::uint8_t> rgba = Draw(size);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(size);
    image.height = static_cast<png_uint_32>(size);
    image.format = PNG_FORMAT_RGBA;
    if (!png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr)) {
      std::fprintf(stderr, "icongen: %s: %s\n", path.c_str(), image.message);
      return 1;
    }
  }
  return 0;
}
