#include "host/output/png.h"

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <vector>

#include "host/output/output_file.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Decoded by libpng, an encoder of its own: the pixels as 0x00RRGGBB, or none.
std::vector<std::uint32_t> Decode(const fs::path& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB in a word on little endian
  std::vector<std::uint32_t> pixels(PNG_IMAGE_SIZE(image) / 4);
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  width = static_cast<int>(image.width);
  height = static_cast<int>(image.height);
  for (std::uint32_t& p : pixels) p &= 0xffffff;
  return pixels;
}

TEST(Png, DecodesToThePixelsWrittenWhateverTheirPitchAndSize) {
  test_support::TempFolder dir;
  struct Case {
    int width, height, pitch;
  };
  for (const Case c : {Case{1, 1, 1}, Case{7, 3, 9}, Case{640, 400, 640}, Case{1440, 1080, 1500}}) {
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(c.pitch) * c.height);
    std::uint32_t seed = 12345;
    for (std::uint32_t& p : picture) p = seed = seed * 1103515245 + 12345;  // the top byte ignored
    const fs::path path = dir.path() / "p.png";
    host::WritePng(picture.data(), c.width, c.height, c.pitch, path.string());
    int width = 0, height = 0;
    const std::vector<std::uint32_t> decoded = Decode(path, width, height);
    ASSERT_EQ(width, c.width);
    ASSERT_EQ(height, c.height);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x)
        ASSERT_EQ(decoded[static_cast<std::size_t>(y) * c.width + x],
                  picture[static_cast<std::size_t>(y) * c.pitch + x] & 0xffffff)
            << c.width << "x" << c.height << " at " << x << "," << y;
  }
}

TEST(Png, AFileThatCannotBeWrittenIsAnErrorThatNamesIt) {
  const std::uint32_t pixel = 0;
  try {
    host::WritePng(&pixel, 1, 1, 1, "/nonexistent/p.png");
    FAIL() << "no error";
  } catch (const host::OutputError& e) {
    EXPECT_NE(std::string(e.what()).find("/nonexistent/p.png"), std::string::npos) << e.what();
  }
}

}  // namespace
