#include "host/output/png.h"

#include <libdeflate.h>

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "host/output/deflate.h"
#include "host/output/output_file.h"

namespace host {
namespace {

// Level 1: a frame in a fraction of the default's time, a little larger.
constexpr int kCompressionLevel = 1;
constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t kColorTypeRgb = 2;
constexpr std::uint8_t kFilterNone = 0;

struct FreeCompressor {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// What one thread's pictures reuse: the compressor, whose tables take long to set up, and the
// buffers, so that a picture costs no fresh pages.
struct Scratch {
  std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor{
      libdeflate_alloc_compressor(kCompressionLevel)};
  std::vector<std::uint8_t> raw, compressed;
};

void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The length, the type, the data, and the CRC of the type and the data.
void WriteChunk(OutputFile& file, const char (&type)[5], std::span<const std::uint8_t> data) {
  std::array<std::uint8_t, 8> head{};
  PutBigEndian(head.data(), static_cast<std::uint32_t>(data.size()));
  std::copy(type, type + 4, head.begin() + 4);
  // A null buffer would make libdeflate start the CRC anew.
  std::uint32_t crc = libdeflate_crc32(0, head.data() + 4, 4);
  if (!data.empty()) crc = libdeflate_crc32(crc, data.data(), data.size());
  std::array<std::uint8_t, 4> tail{};
  PutBigEndian(tail.data(), crc);
  file.Write(head);
  file.Write(data);
  file.Write(tail);
}

// The file: the signature, the header of an 8-bit RGB picture, the image data, the end.
void WriteFile(int width, int height, std::span<const std::uint8_t> image_data, OutputFile& file) {
  std::array<std::uint8_t, 13> header{};
  PutBigEndian(header.data(), static_cast<std::uint32_t>(width));
  PutBigEndian(header.data() + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;  // bits a sample
  header[9] = kColorTypeRgb;
  // Compression, filter method and interlace: 0, the only standard ones and none.
  file.Write(kSignature);
  WriteChunk(file, "IHDR", header);
  WriteChunk(file, "IDAT", image_data);
  WriteChunk(file, "IEND", {});
  file.Commit();
}

}  // namespace

void WritePng(const std::uint32_t* pixels, int width, int height, int pitch,
              const std::string& path) {
  OutputFile file(path);
  thread_local Scratch scratch;
  if (!scratch.compressor) throw OutputError("cannot write " + path + ": out of memory");
  // The image data: each row a filter byte, then red, green and blue of each pixel.
  const std::size_t row_bytes = 1 + static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t>& raw = scratch.raw;
  raw.resize(row_bytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* in = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint8_t* out = raw.data() + row_bytes * static_cast<std::size_t>(y);
    *out++ = kFilterNone;
    for (int x = 0; x < width; ++x, out += 3) {
      out[0] = static_cast<std::uint8_t>(in[x] >> 16);
      out[1] = static_cast<std::uint8_t>(in[x] >> 8);
      out[2] = static_cast<std::uint8_t>(in[x]);
    }
  }
  std::vector<std::uint8_t>& compressed = scratch.compressed;
  compressed.resize(libdeflate_zlib_compress_bound(scratch.compressor.get(), raw.size()));
  const std::size_t size = libdeflate_zlib_compress(
      scratch.compressor.get(), raw.data(), raw.size(), compressed.data(), compressed.size());
  if (size == 0) throw OutputError("cannot write " + path + ": PNG encoding failed");
  WriteFile(width, height, {compressed.data(), size}, file);
}

void WritePng(const pc::Frame& frame, const std::string& path) {
  OutputFile file(path);
  thread_local DeflateScratch scratch;
  WriteFile(
      frame.width, frame.height,
      ZlibCompressPixels(frame.pixels.data(), frame.width, frame.height, frame.width, scratch),
      file);
}

}  // namespace host
