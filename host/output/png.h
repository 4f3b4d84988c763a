#pragma once
// Frames as PNG files.

#include <cstdint>
#include <string>

#include "pc/frame.h"

namespace host {

// Writes a picture of 0x??RRGGBB pixels, rows `pitch` pixels apart, as a PNG of 8 bits a sample,
// as an OutputFile: complete under its name or not there. One of at most 256 colours is indexed
// (its palette in the order the colours first appear), any other RGB. Fast settings (quick
// compression, no row filters): still lossless. Throws OutputError naming the file and the
// reason.
void WritePng(const std::uint32_t* pixels, int width, int height, int pitch,
              const std::string& path);
// The frame as it is.
void WritePng(const pc::Frame& frame, const std::string& path);

}  // namespace host
