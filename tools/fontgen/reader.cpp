/*
 * Reads integers and byte runs out of a font file held in memory, and loads such a file from disk.
 * Every integer read goes through Unsigned to Bytes, the one place that checks the bounds and
 * moves the position.
 */
#include "tools/fontgen/reader.h"

#include <zlib.h>

#include <memory>

namespace fontgen {

std::span<const std::uint8_t> Reader::Bytes(std::size_t count) {
  // The first test keeps the subtraction from wrapping, as a Reader may be constructed beyond the
  // end; adding count to the position instead could overflow.
  if (position_ > data_.size() || count > data_.size() - position_) {
    throw FontError("truncated: needs " + std::to_string(count) + " bytes at offset " +
                    std::to_string(position_) + " of " + std::to_string(data_.size()));
  }
  const auto bytes = data_.subspan(position_, count);
  position_ += count;
  return bytes;
}

std::uint32_t Reader::Unsigned(int size) {
  const auto bytes = Bytes(static_cast<std::size_t>(size));
  std::uint32_t value = 0;
  for (int i = 0; i < size; ++i) {
    // Takes the most significant byte first: little-endian 36 04 is read as 04, then 36, giving
    // 0x0436.
    const int index = order_ == ByteOrder::kBigEndian ? i : size - 1 - i;
    value = value << 8 | bytes[static_cast<std::size_t>(index)];
  }
  return value;
}

std::uint8_t Reader::U8() {
  return static_cast<std::uint8_t>(Unsigned(1));
}
std::uint16_t Reader::U16() {
  return static_cast<std::uint16_t>(Unsigned(2));
}
std::uint32_t Reader::U32() {
  return Unsigned(4);
}

std::vector<std::uint8_t> ReadFontFile(const std::string& path) {
  // Owned by a unique_ptr so that the throws below also close it.
  const std::unique_ptr<gzFile_s, decltype(&gzclose)> file(gzopen(path.c_str(), "rb"), gzclose);
  if (!file) throw FontError(path + ": cannot open");
  std::vector<std::uint8_t> data;
  std::uint8_t chunk[16384];
  for (;;) {
    const int got = gzread(file.get(), chunk, sizeof chunk);
    if (got < 0) {
      int code = 0;
      throw FontError(path + ": " + gzerror(file.get(), &code));
    }
    if (got == 0) break;
    data.insert(data.end(), chunk, chunk + got);
  }
  // A gzip stream cut short ends like a file, with the error left for gzerror to report.
  int code = Z_OK;
  const char* message = gzerror(file.get(), &code);
  if (code != Z_OK) throw FontError(path + ": " + message);
  return data;
}

}  // namespace fontgen
