#include "host/output/png.h"

#include <png.h>

#include <vector>

#include "host/output/output_file.h"

namespace host {
namespace {

extern "C" void WriteToOutput(png_structp png, png_bytep data, png_size_t size) {
  static_cast<OutputFile*>(png_get_io_ptr(png))->Write({data, size});
}
extern "C" void FlushNothing(png_structp) {}

}  // namespace

void WritePng(const std::uint32_t* pixels, int width, int height, int pitch,
              const std::string& path) {
  OutputFile file(path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw OutputError("cannot write " + path + ": out of memory");
  }
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw OutputError("cannot write " + path + ": PNG encoding failed");
  }
  png_set_write_fn(png, &file, WriteToOutput, FlushNothing);
  // Level 1 without filters: a frame in about a sixth of the default's time, a little larger.
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* in = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    for (int x = 0; x < width; ++x) {
      const std::uint32_t c = in[x];
      row[x * 3 + 0] = static_cast<png_byte>(c >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(c >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(c);
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  file.Commit();
}

void WritePng(const pc::Frame& frame, const std::string& path) {
  WritePng(frame.pixels.data(), frame.width, frame.height, frame.width, path);
}

}  // namespace host
