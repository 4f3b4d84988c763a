#pragma once
// Frames as PNG files.

#include <string>

#include "pc/frame.h"

namespace host {

// Writes the frame as an 8-bit RGB PNG; false with a reason in `error` when it cannot.
bool WritePng(const pc::Frame& frame, const std::string& path, std::string& error);

}  // namespace host
