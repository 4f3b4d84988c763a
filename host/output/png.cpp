#include "host/output/png.h"

#include <libdeflate.h>

#include <array>
#include <memory>
#include <vector>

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

void PutBigEndian(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// `chunk` holds 4 bytes of room for the length, then the type and the data, then 4 for the CRC,
// which covers the type and the data.
void WriteChunk(OutputFile& file, std::vector<std::uint8_t>& chunk) {
  const auto data_size = static_cast<std::uint32_t>(chunk.size() - 12);
  PutBigEndian(chunk.data(), data_size);
  PutBigEndian(chunk.data() + chunk.size() - 4,
               libdeflate_crc32(0, chunk.data() + 4, chunk.size() - 8));
  file.Write(chunk);
}

std::vector<std::uint8_t> ChunkOf(const char (&type)[5], std::size_t data_size) {
  std::vector<std::uint8_t> chunk(data_size + 12);
  std::copy(type, type + 4, chunk.begin() + 4);
  return chunk;
}

}  // namespace

void WritePng(const std::uint32_t* pixels, int width, int height, int pitch,
              const std::string& path) {
  OutputFile file(path);
  // The image data: each row a filter byte, then red, green and blue of each pixel.
  const std::size_t row_bytes = 1 + static_cast<std::size_t>(width) * 3;
  std::vector<std::uint8_t> raw(row_bytes * static_cast<std::size_t>(height));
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
  const std::unique_ptr<libdeflate_compressor, FreeCompressor> compressor(
      libdeflate_alloc_compressor(kCompressionLevel));
  if (!compressor) throw OutputError("cannot write " + path + ": out of memory");
  std::vector<std::uint8_t> idat =
      ChunkOf("IDAT", libdeflate_zlib_compress_bound(compressor.get(), raw.size()));
  const std::size_t compressed = libdeflate_zlib_compress(compressor.get(), raw.data(), raw.size(),
                                                          idat.data() + 8, idat.size() - 12);
  if (compressed == 0) throw OutputError("cannot write " + path + ": PNG encoding failed");
  idat.resize(compressed + 12);

  std::vector<std::uint8_t> ihdr = ChunkOf("IHDR", 13);
  PutBigEndian(ihdr.data() + 8, static_cast<std::uint32_t>(width));
  PutBigEndian(ihdr.data() + 12, static_cast<std::uint32_t>(height));
  ihdr[16] = 8;  // bits a sample
  ihdr[17] = kColorTypeRgb;
  // Compression, filter method and interlace: 0, the only standard ones and none.
  std::vector<std::uint8_t> iend = ChunkOf("IEND", 0);

  file.Write(kSignature);
  WriteChunk(file, ihdr);
  WriteChunk(file, idat);
  WriteChunk(file, iend);
  file.Commit();
}

void WritePng(const pc::Frame& frame, const std::string& path) {
  WritePng(frame.pixels.data(), frame.width, frame.height, frame.width, path);
}

}  // namespace host
