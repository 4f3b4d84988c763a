#pragma once
// Frames as PNG files.

#include <cstdint>
#include <string>

#include "pc/frame.h"

namespace host {

// Writes a picture of 0x??RRGGBB pixels, rows `pitch` pixels apart, as an 8-bit RGB PNG, with
// settings for speed (fast compression, no row filters): still lossless. False with a reason in
// `error` when it cannot.
bool WritePng(const std::uint32_t* pixels, int width, int height, int pitch,
              const std::string& path, std::string& error);
bool WritePng(const pc::Frame& frame, const std::string& path, std::string& error);

}  // namespace host
