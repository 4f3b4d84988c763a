#pragma once
// Pictures of 0x00RRGGBB pixels to planar YUV 4:2:0 in the video range (16-235, 16-240) with
// BT.709's colours, as the recording's H.264 and VP9 streams are tagged. Each chroma sample is the
// mean of the 2x2 pixels it covers. Plain C++ whose loops the compiler vectorises.

#include <cstdint>

namespace host::record {

struct PlanarPicture {
  std::uint8_t* planes[3] = {};  // Y, Cb, Cr
  int pitches[3] = {};           // in bytes
};

// Rows [first, first + count) of a width x height picture (`pitch` pixels from row to row) into
// `out`, with the chroma rows they touch. Width and height are even.
void ToYuv420(const std::uint32_t* pixels, int pitch, int width, int height, int first, int count,
              const PlanarPicture& out);

}  // namespace host::record
