// PNG through libpng's simplified API, JPEG through libjpeg.
#include <cerrno>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>

// jpeglib.h needs size_t and FILE declared before it.
#include <jpeglib.h>
#include <png.h>

#include "image.h"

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

// libjpeg reports errors by a long jump: nothing with a destructor is made between the setjmp and
// the end of decoding, and the rows go into storage that exists before it.
bool DecodeJpeg(std::FILE* file, jpeg_decompress_struct& info, JpegError& error, Image& image,
                std::string& failure) {
  if (setjmp(error.jump)) {
    failure = error.message;
    return false;
  }
  jpeg_create_decompress(&info);
  jpeg_stdio_src(&info, file);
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
  std::string failure;
  const bool decoded = DecodeJpeg(file.get(), info, error, image, failure);
  jpeg_destroy_decompress(&info);
  if (!decoded) throw PictureError(path + ": " + failure);
  return image;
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
