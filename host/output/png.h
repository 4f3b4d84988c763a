#pragma once
// Frames as PNG files.

#include <cstdint>
#include <string>

#include "pc/frame.h"

namespace host {

// Writes a picture of 0x??RRGGBB pixels, rows `pitch` pixels apart, as an 8-bit RGB PNG, as an
// OutputFile: complete under its name or not there. Fast settings (libdeflate's quickest level,
// no row filters): still lossless. Throws OutputError naming the file and the reason.
void WritePng(const std::uint32_t* pixels, int width, int height, int pitch,
              const std::string& path);
// The frame as it is, through the compressor for the machine's frames (host/output/deflate.h),
// whose pixels come in runs: a third of the time of the above, a larger file.
void WritePng(const pc::Frame& frame, const std::string& path);

}  // namespace host
