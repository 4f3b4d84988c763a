#pragma once
// A zlib stream of a picture's rows for a PNG, made for the program's own frames: their pixels
// come in runs and their rows in pairs, which a general compressor's match finder steps through
// byte by byte (2-3 ms a 640×400 frame with libdeflate's fastest level, the most for a flat
// screen). Here a match is only ever a run of whole pixels as the one to their left or the one
// above, found from a bit a pixel: the same picture, its stream about half again as large.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace host {

// What one thread's streams reuse, so that a stream costs no fresh pages.
struct DeflateScratch {
  std::vector<std::uint32_t> symbols;
  std::vector<std::uint8_t> row, out;
  std::vector<std::uint64_t> same;
};

// A picture of 0x??RRGGBB pixels, rows `pitch` pixels apart, as a PNG's image data: each row a
// filter byte (none), then red, green and blue of each pixel, compressed as one zlib stream (a
// dynamic Huffman block). Held in scratch.out until the next call.
std::span<const std::uint8_t> ZlibCompressPixels(const std::uint32_t* pixels, int width, int height,
                                                 int pitch, DeflateScratch& scratch);

}  // namespace host
