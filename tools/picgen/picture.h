// The default picture as the generator holds it: 320x200 palette indices and a 256-colour
// palette of 6-bit DAC components, and its encoding as a PCX file.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace picgen {

constexpr int kWidth = 320;
constexpr int kHeight = 200;

// One DAC colour, each component 0 to 63.
struct Rgb6 {
  uint8_t red = 0;
  uint8_t green = 0;
  uint8_t blue = 0;
};

struct Picture {
  std::array<uint8_t, kWidth * kHeight> pixels{};  // row by row, 320 bytes a row
  std::array<Rgb6, 256> palette{};
};

// A version 5 PCX, 8 bits in one plane, RLE per scan line, the 0Ch marker and the 256-colour
// palette at the end.
std::vector<uint8_t> EncodePcx(const Picture& picture);

// The 64,000 indices followed by the 768 palette components as 6-bit values: what the tool meant
// to write, for the tests to compare any reader's result with.
std::vector<uint8_t> RawDump(const Picture& picture);

}  // namespace picgen
