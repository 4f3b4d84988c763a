#pragma once
// Frames as PNG files.

#include <cstdint>
#include <string>

#include "pc/frame.h"

namespace host {

// Writes a picture of 0x??RRGGBB pixels, rows `pitch` pixels apart, as an 8-bit RGB PNG, as an
// OutputFile: complete under its name or not there. Fast settings (quick compression, no row
// filters): still lossless. Throws OutputError naming the file and the reason.
void WritePng(const std::uint32_t* pixels, int width, int height, int pitch,
              const std::string& path);
// The frame as it is.
void WritePng(const pc::Frame& frame, const std::string& path);

}  // namespace host
