/*
 * Writes pictures with host::WritePng into a temporary folder and reads the files back in two
 * independent ways: libpng decodes the pixels, and a walk over the chunks checks the layout. Both
 * ways of calling the writer are used, with a raw pointer and a pitch and with a pc::Frame. The
 * last test takes the error path, where the exception has to carry the file's path.
 */
#include "host/output/png.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/output/output_file.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Decoded by libpng, an encoder of its own: the pixels as 0x00RRGGBB, or none.
std::vector<std::uint32_t> Decode(const fs::path& path, int& width, int& height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // On failure width and height keep the caller's values. The test starts them at 0, so its size
  // checks stop it before it indexes the empty vector.
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB in a word on little endian
  // The size macro counts bytes from the format, so the format has to be set first; four bytes
  // make one pixel.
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
  // The pitch counts pixels, not bytes: 7 by 3 with a pitch of 9 fills 27 words, and the last two
  // of each row must not reach the file.
  for (const Case c : {Case{1, 1, 1}, Case{7, 3, 9}, Case{640, 400, 640}, Case{1440, 1080, 1500}}) {
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(c.pitch) * c.height);
    std::uint32_t seed = 12345;
    for (std::uint32_t& p : picture) p = seed = seed * 1103515245 + 12345;  // the top byte ignored
    const fs::path path = dir.path() / "p.png";
    // A frame of the machine's takes the compressor made for its runs.
    for (const bool as_frame : {false, true}) {
      if (as_frame) {
        // The frame is given no pitch, so only cases without padding fit: 1 by 1 and 640 by 400.
        if (c.pitch != c.width) continue;
        pc::Frame frame;
        frame.width = c.width;
        frame.height = c.height;
        frame.pixels = picture;
        host::WritePng(frame, path.string());
      } else {
        host::WritePng(picture.data(), c.width, c.height, c.pitch, path.string());
      }
      int width = 0, height = 0;
      const std::vector<std::uint32_t> decoded = Decode(path, width, height);
      ASSERT_EQ(width, c.width);
      ASSERT_EQ(height, c.height);
      for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
          ASSERT_EQ(decoded[static_cast<std::size_t>(y) * c.width + x],
                    picture[static_cast<std::size_t>(y) * c.pitch + x] & 0xffffff)
              << c.width << "x" << c.height << " at " << x << "," << y
              << (as_frame ? ", a frame" : "");
    }
  }
}

// Every chunk whole and its CRC right, by zlib's CRC: a decoder may stop before the last chunk
// or skip checks, a strict reader does not.
TEST(Png, ChunksAreIhdrIdatIendEachWithTheCrcOfItsTypeAndData) {
  test_support::TempFolder dir;
  const std::vector<std::uint32_t> picture(64 * 8, 0x123456);
  const fs::path path = dir.path() / "p.png";
  host::WritePng(picture.data(), 64, 8, 64, path.string());
  std::ifstream in(path, std::ios::binary);
  const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GE(bytes.size(), 8u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  // Each byte is widened before its shift, since a promoted int shifted by 24 could reach the sign
  // bit.
  auto big_endian = [&](std::size_t at) {
    return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
           std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
  };
  std::vector<std::string> types;
  // Chunks follow the 8-byte signature. Each has 12 bytes besides its data: length, type and CRC,
  // so an empty IEND moves on by 12.
  for (std::size_t at = 8; at < bytes.size();) {
    ASSERT_LE(at + 12, bytes.size());
    const std::uint32_t length = big_endian(at);
    ASSERT_LE(at + 12 + length, bytes.size());
    types.emplace_back(bytes.begin() + at + 4, bytes.begin() + at + 8);
    // The CRC leaves out the length field: it starts at the type and spans 4 + length bytes.
    EXPECT_EQ(big_endian(at + 8 + length), crc32(0, bytes.data() + at + 4, 4 + length))
        << types.back();
    at += 12 + length;
  }
  EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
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
