#include "host/output/png.h"

#include <libdeflate.h>

#include <array>
#include <memory>
#include <span>
#include <vector>

#include "host/output/output_file.h"

namespace host {
namespace {

// Level 1: a frame in a fraction of the default's time, a little larger.
constexpr int kCompressionLevel = 1;
constexpr std::array<std::uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
constexpr std::uint8_t kColorTypeRgb = 2;
constexpr std::uint8_t kColorTypeIndexed = 3;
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

// The colours of a picture of at most 256 (a VGA frame's palette and the bars' entry 0 mostly
// are), each given an index in the order met: an open-addressed table, twice as large as a
// palette gets, so that a look-up seldom probes past its first slot.
class Palette {
 public:
  static constexpr int kMaxColors = 256;
  // The colour's index, or -1 once there would be more than kMaxColors.
  int IndexOf(std::uint32_t color) {
    color &= 0xffffff;
    std::uint32_t slot = (color * 2654435761u) >> (32 - kSlotBits);
    for (;; slot = (slot + 1) & (kSlots - 1)) {
      if (keys_[slot] == color + 1) return indices_[slot];
      if (keys_[slot] != 0) continue;
      if (count() == kMaxColors) return -1;
      keys_[slot] = color + 1;  // 0 marks a free slot
      indices_[slot] = static_cast<std::uint8_t>(count());
      colors_.push_back(color);
      return indices_[slot];
    }
  }
  int count() const { return static_cast<int>(colors_.size()); }
  // PLTE's data: red, green and blue of each entry.
  std::vector<std::uint8_t> Entries() const {
    std::vector<std::uint8_t> rgb;
    for (const std::uint32_t c : colors_)
      rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                             static_cast<std::uint8_t>(c)});
    return rgb;
  }

 private:
  static constexpr int kSlotBits = 9;
  static constexpr std::uint32_t kSlots = 1u << kSlotBits;
  std::array<std::uint32_t, kSlots> keys_{};
  std::array<std::uint8_t, kSlots> indices_{};
  std::vector<std::uint32_t> colors_;
};

// The rows as palette indices, each after its filter byte; false if the picture has more
// colours than a palette holds.
bool IndexedRows(const std::uint32_t* pixels, int width, int height, int pitch, Palette& palette,
                 std::vector<std::uint8_t>& raw) {
  const std::size_t row_bytes = 1 + static_cast<std::size_t>(width);
  raw.resize(row_bytes * static_cast<std::size_t>(height));
  std::uint32_t last_color = 0;
  int last_index = -1;
  for (int y = 0; y < height; ++y) {
    const std::uint32_t* in = pixels + static_cast<std::ptrdiff_t>(y) * pitch;
    std::uint8_t* out = raw.data() + row_bytes * static_cast<std::size_t>(y);
    *out++ = kFilterNone;
    for (int x = 0; x < width; ++x) {
      // A VGA dot is two pixels wide: the colour before is the likely one.
      if (in[x] != last_color || last_index < 0) {
        last_color = in[x];
        last_index = palette.IndexOf(last_color);
        if (last_index < 0) return false;
      }
      out[x] = static_cast<std::uint8_t>(last_index);
    }
  }
  return true;
}

// The rows as red, green and blue of each pixel, each after its filter byte.
void RgbRows(const std::uint32_t* pixels, int width, int height, int pitch,
             std::vector<std::uint8_t>& raw) {
  const std::size_t row_bytes = 1 + static_cast<std::size_t>(width) * 3;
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
}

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

}  // namespace

void WritePng(const std::uint32_t* pixels, int width, int height, int pitch,
              const std::string& path) {
  OutputFile file(path);
  thread_local Scratch scratch;
  if (!scratch.compressor) throw OutputError("cannot write " + path + ": out of memory");
  // A picture of at most 256 colours goes as palette indices, a third of the bytes to compress.
  Palette palette;
  std::vector<std::uint8_t>& raw = scratch.raw;
  const bool indexed = IndexedRows(pixels, width, height, pitch, palette, raw);
  if (!indexed) RgbRows(pixels, width, height, pitch, raw);
  std::vector<std::uint8_t>& compressed = scratch.compressed;
  compressed.resize(libdeflate_zlib_compress_bound(scratch.compressor.get(), raw.size()));
  const std::size_t size = libdeflate_zlib_compress(
      scratch.compressor.get(), raw.data(), raw.size(), compressed.data(), compressed.size());
  if (size == 0) throw OutputError("cannot write " + path + ": PNG encoding failed");

  std::array<std::uint8_t, 13> header{};
  PutBigEndian(header.data(), static_cast<std::uint32_t>(width));
  PutBigEndian(header.data() + 4, static_cast<std::uint32_t>(height));
  header[8] = 8;  // bits a sample
  header[9] = indexed ? kColorTypeIndexed : kColorTypeRgb;
  // Compression, filter method and interlace: 0, the only standard ones and none.

  file.Write(kSignature);
  WriteChunk(file, "IHDR", header);
  if (indexed) WriteChunk(file, "PLTE", palette.Entries());
  WriteChunk(file, "IDAT", {compressed.data(), size});
  WriteChunk(file, "IEND", {});
  file.Commit();
}

void WritePng(const pc::Frame& frame, const std::string& path) {
  WritePng(frame.pixels.data(), frame.width, frame.height, frame.width, path);
}

}  // namespace host
