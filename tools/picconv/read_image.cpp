// PNG through libpng's simplified API, JPEG through libjpeg.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// A progressive JPEG refines its picture scan by scan; a camera's or an encoder's has about ten.
// A forged one repeats scans without end, each a pass over every block: bound them and the
// pixels they cover together (about three seconds of decoding at the largest size).
constexpr int kMaxScans = 100;
constexpr long long kMaxScanPixels = 1LL << 32;

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

void CheckSize(const std::string& path, long long width, long long height) {
  if (width <= 0 || height <= 0 || width * height > kMaxPixels)
    throw PictureError(path + ": a picture of " + std::to_string(width) + "x" +
                       std::to_string(height) + " pixels is too large or empty");
}

// png_image_free on every way out, a throw from the size check too.
struct PngImage : png_image {
  PngImage() : png_image{} { version = PNG_IMAGE_VERSION; }
  ~PngImage() { png_image_free(this); }
  PngImage(const PngImage&) = delete;
  PngImage& operator=(const PngImage&) = delete;
};

// Transparency is kept, one alpha byte a pixel, when the file has any.
Image ReadPng(std::FILE* file, const std::string& path) {
  PngImage png;
  if (!png_image_begin_read_from_stdio(&png, file)) throw PictureError(path + ": " + png.message);
  CheckSize(path, png.width, png.height);
  const bool alpha = png.format & PNG_FORMAT_FLAG_ALPHA;
  png.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(png));
  if (!png_image_finish_read(&png, nullptr, pixels.data(), 0, nullptr))
    throw PictureError(path + ": " + png.message);
  Image image{static_cast<int>(png.width), static_cast<int>(png.height), {}, {}};
  if (!alpha) {
    image.rgb = std::move(pixels);
    return image;
  }
  const std::size_t count = pixels.size() / 4;
  image.rgb.resize(count * 3);
  image.alpha.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::copy_n(&pixels[i * 4], 3, &image.rgb[i * 3]);
    image.alpha[i] = pixels[i * 4 + 3];
  }
  return image;
}

struct JpegError {
  jpeg_error_mgr manager{};
  jpeg_progress_mgr progress{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  int scan = 0;  // the last scan counted
  long long scan_pixels = 0;
};

extern "C" void OnJpegError(j_common_ptr info) {
  auto* error = reinterpret_cast<JpegError*>(info->err);
  info->err->format_message(info, error->message);
  std::longjmp(error->jump, 1);
}

// Called as libjpeg goes through the file: counts the scans and stops a file with too many.
extern "C" void OnJpegProgress(j_common_ptr common) {
  auto* info = reinterpret_cast<j_decompress_ptr>(common);
  auto* error = reinterpret_cast<JpegError*>(common->err);
  if (info->input_scan_number == error->scan) return;
  error->scan = info->input_scan_number;
  error->scan_pixels += static_cast<long long>(info->image_width) * info->image_height;
  if (error->scan > kMaxScans)
    std::snprintf(error->message, sizeof error->message,
                  "a progressive JPEG of more than %d scans: refused, as decoding it could take "
                  "minutes",
                  kMaxScans);
  else if (error->scan_pixels > kMaxScanPixels)
    std::snprintf(error->message, sizeof error->message,
                  "a progressive JPEG of %d or more scans over %ux%u pixels: refused, as "
                  "decoding it could take minutes",
                  error->scan, info->image_width, info->image_height);
  else
    return;
  std::longjmp(error->jump, 1);
}

// Ink to light: Adobe's CMYK (and the YCCK it is decoded from) is stored inverted, 255 no ink.
void CmykToRgb(bool inverted, Image& image) {
  const std::size_t count = static_cast<std::size_t>(image.width) * image.height;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* cmyk = &image.rgb[i * 4];
    const int k = inverted ? cmyk[3] : 255 - cmyk[3];
    for (int c = 0; c < 3; ++c) {
      const int light = inverted ? cmyk[c] : 255 - cmyk[c];
      image.rgb[i * 3 + c] = static_cast<std::uint8_t>((light * k + 127) / 255);
    }
  }
  image.rgb.resize(count * 3);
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
  Image out{turned ? h : w, turned ? w : h, std::vector<std::uint8_t>(stored.rgb.size()), {}};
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
  info.progress = &error.progress;
  jpeg_read_header(&info, TRUE);
  // RGB also from greyscale; CMYK and YCCK as CMYK, which the library turns into nothing else.
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  info.out_color_space = cmyk ? JCS_CMYK : JCS_RGB;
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
  const int components = info.output_components;
  image.rgb.resize(static_cast<std::size_t>(image.width) * image.height * components);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = image.rgb.data() +
                   static_cast<std::size_t>(info.output_scanline) * image.width * components;
    jpeg_read_scanlines(&info, &row, 1);
  }
  orientation = ExifOrientation(info);
  if (cmyk) CmykToRgb(info.saw_Adobe_marker, image);
  jpeg_finish_decompress(&info);
  return true;
}

Image ReadJpeg(std::FILE* file, const std::string& path) {
  jpeg_decompress_struct info{};
  JpegError error;
  info.err = jpeg_std_error(&error.manager);
  error.manager.error_exit = OnJpegError;
  error.progress.progress_monitor = OnJpegProgress;
  error.manager.output_message = [](j_common_ptr) {};  // warnings (a corrupt tail) stay quiet
  Image image;
  int orientation = 1;
  std::string failure;
  const bool decoded = DecodeJpeg(file, info, error, image, orientation, failure);
  jpeg_destroy_decompress(&info);
  if (!decoded) throw PictureError(path + ": " + failure);
  return Orient(image, orientation);
}

}  // namespace

std::string PngVersion() {
  return png_get_libpng_ver(nullptr);
}

Image ReadImage(const std::string& path) {
  // Opened without blocking and looked at once open: a FIFO would wait for a writer forever.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw PictureError(path + ": " + std::strerror(errno));
  File file(::fdopen(fd, "rb"), std::fclose);
  if (!file) {
    ::close(fd);
    throw PictureError(path + ": " + std::strerror(errno));
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw PictureError(path + ": " + std::strerror(errno));
  if (S_ISDIR(st.st_mode)) throw PictureError(path + ": is a folder, not a picture");
  if (!S_ISREG(st.st_mode))
    throw PictureError(path + ": is not a regular file (a FIFO, a device or a socket)");
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  unsigned char magic[8] = {};
  const std::size_t got = std::fread(magic, 1, sizeof magic, file.get());
  std::rewind(file.get());
  if (got == sizeof magic && png_sig_cmp(magic, 0, sizeof magic) == 0)
    return ReadPng(file.get(), path);
  if (got >= 3 && magic[0] == 0xff && magic[1] == 0xd8 && magic[2] == 0xff)
    return ReadJpeg(file.get(), path);
  throw PictureError(path + ": neither a PNG nor a JPEG picture");
}

}  // namespace picconv
