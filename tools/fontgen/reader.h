#pragma once
// Bounds-checked reading of the binary font formats, and the error they all report.

#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace fontgen {

// A font file that is not what it claims to be.
class FontError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ByteOrder { kLittleEndian, kBigEndian };

// Reads integers at a position that moves forward; any read past the end is a FontError.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> data, std::size_t position, ByteOrder order)
      : data_(data), position_(position), order_(order) {}

  std::size_t position() const { return position_; }

  std::uint8_t U8();
  std::uint16_t U16();
  std::uint32_t U32();
  std::int16_t I16() { return static_cast<std::int16_t>(U16()); }
  std::int32_t I32() { return static_cast<std::int32_t>(U32()); }
  std::span<const std::uint8_t> Bytes(std::size_t count);
  void Skip(std::size_t count) { Bytes(count); }

 private:
  std::uint32_t Unsigned(int size);

  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
  const ByteOrder order_;
};

// The whole file, gunzipped if it is gzip'd (fonts ship as .gz; zlib passes plain files
// through unchanged).
std::vector<std::uint8_t> ReadFontFile(const std::string& path);

}  // namespace fontgen
