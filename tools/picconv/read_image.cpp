// PNG through libpng's simplified API, JPEG through libjpeg.
#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>

#include "tools/picconv/image.h"

namespace picconv {

namespace {

// Far beyond any photo; it keeps a forged header from asking for gigabytes.
constexpr long long kMaxPixels = 1LL << 27;

void CheckSize(const std::string& path, long long width, long long height) {
  if (width <= 0 || height <= 0 || width * height > kMaxPixels)
    throw PictureError(path + ": a picture of " + std::to_string(width) + "x" +
                       std::to_string(height) + " pixels is too large or empty");
}

Image ReadPng(const std::string& path) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&png, path.c_str()))
    throw PictureError(path + ": " + png.message);
  CheckSize(path, png.width, png.height);
  png.format = PNG_FORMAT_RGB;  // transparency goes over the background given below
  Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}};
  image.rgb.resize(PNG_IMAGE_SIZE(png));
  const png_color black{0, 0, 0};
  if (!png_image_finish_read(&png, &black, image.rgb.data(), 0, nullptr)) {
    const std::string message = png.message;
    png_image_free(&png);
    throw PictureError(path + ": " + message);
  }
  return image;
}

struct JpegError {
  jpeg_error_mgr manager{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
};

extern "C" void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, error->message);
  std::longjmp(error->jump, 1);
}

// The orientation of an EXIF block (APP1) as its tag 0112h gives it, 1 to 8; 1 (as stored) when
// there is none or it cannot be read.
int ExifOrientation(const jpeg_decompress_struct& info) {
  for (jpeg_saved_marker_ptr m = info.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 6 || std::memcmp(m->data, "Exif\0\0", 6))
      continue;
    const std::uint8_t* tiff = m->data + 6;
    const std::size_t size = m->data_length - 6;
    const bool intel = size >= 2 && tiff[0] == 'I' && tiff[1] == 'I';
    const auto u16 = [&](std::size_t at) -> unsigned {
      if (at + 2 > size) return 0;
      return intel ? tiff[at] | tiff[at + 1] << 8 : tiff[at] << 8 | tiff[at + 1];
    };
    const auto u32 = [&](std::size_t at) -> std::size_t {
      return intel ? u16(at) | std::size_t{u16(at + 2)} << 16
                   : std::size_t{u16(at)} << 16 | u16(at + 2);
    };
    const std::size_t ifd = u32(4);
    for (unsigned i = 0, count = u16(ifd); i < count; ++i) {
      const std::size_t entry = ifd + 2 + 12 * std::size_t{i};
      if (u16(entry) != 0x0112) continue;
      const unsigned orientation = u16(entry + 8);
      return orientation >= 1 && orientation <= 8 ? static_cast<int>(orientation) : 1;
    }
  }
  return 1;
}

// The picture as it is meant to be seen: EXIF orientations 2 to 8 mirror and turn it.
Image Orient(const Image& stored, int orientation) {
  if (orientation == 1) return stored;
  const int w = stored.width, h = stored.height;
  const bool turned = orientation >= 5;
  Image out{turned ? h : w, turned ? w : h, std::vector<std::uint8_t>(stored.rgb.size())};
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      int sx = x, sy = y;
      switch (orientation) {
        case 2: sx = w - 1 - x; break;
        case 3: sx = w - 1 - x, sy = h - 1 - y; break;
        case 4: sy = h - 1 - y; break;
        case 5: sx = y, sy = x; break;
        case 6: sx = y, sy = h - 1 - x; break;  // turned a quarter clockwise to be seen
        case 7: sx = w - 1 - y, sy = h - 1 - x; break;
        case 8: sx = w - 1 - y, sy = x; break;
      }
      std::copy_n(&stored.rgb[(static_cast<std::size_t>(sy) * w + sx) * 3], 3,
                  &out.rgb[(static_cast<std::size_t>(y) * out.width + x) * 3]);
    }
  return out;
}

// libjpeg reports errors by a long jump: nothing with a destructor is made between the setjmp and
// the end of decoding, and the rows go into storage that exists before it.
bool DecodeJpeg(std::FILE* file, jpeg_decompress_struct& info, JpegError& error, Image& image,
                int& orientation, std::string& failure) {
  if (setjmp(error.jump)) {
    failure = error.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
  jpeg_save_markers(&info, JPEG_APP0 + 1, 0xffff);  // EXIF, for the orientation
  jpeg_read_header(&info, TRUE);
  info.out_color_space = JCS_RGB;  // also from greyscale; CMYK is refused by the library
  if (info.image_width == 0 || info.image_height == 0 ||
      static_cast<long long>(info.image_width) * info.image_height > kMaxPixels) {
    std::snprintf(error.message, sizeof error.message, "a picture of %ux%u pixels is too large",
                  info.image_width, info.image_height);
    failure = error.message;
    return false;
  }
  jpeg_start_decompress(&info);
  image.width = static_cast<int>(info.output_width);
  image.height = static_cast<int>(info.output_height);
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row =
        image.rgb.data() + static_cast<std::size_t>(info.output_scanline) * image.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  orientation = ExifOrientation(info);
  jpeg_finish_decompress(&info);
  return true;
}

Image ReadJpeg(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw PictureError(path + ": " + std::strerror(errno));
  jpeg_decompress_struct info{};
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  error.manager.output_message = [](j_common_ptr) {};  // warnings (a corrupt tail) stay quiet
  Image image;
  int orientation = 1;
  std::string failure;
  const bool decoded = DecodeJpeg(file.get(), info, error, image, orientation, failure);
  jpeg_destroy_decompress(&info);
  if (!decoded) throw PictureError(path + ": " + failure);
  return Orient(image, orientation);
}

}  // namespace

std::string PngVersion() {
  return png_get_libpng_ver(nullptr);
}

Image ReadImage(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw PictureError(path + ": " + std::strerror(errno));
  unsigned char magic[8] = {};
  const std::size_t got = std::fread(magic, 1, sizeof magic, file.get());
  if (got == sizeof magic && png_sig_cmp(magic, 0, sizeof magic) == 0) return ReadPng(path);
  if (got >= 3 && magic[0] == 0xff && magic[1] == 0xd8 && magic[2] == 0xff) return ReadJpeg(path);
  throw PictureError(path + ": neither a PNG nor a JPEG picture");
}

}  // namespace picconv
