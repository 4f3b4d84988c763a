#pragma once
// Frames as PNG files.

#include <string>

#include "pc/frame.h"

namespace host {

// Writes the frame as an 8-bit RGB PNG, as an OutputFile: complete under its name or not there.
// Throws OutputError naming the file and the reason.
void WritePng(const pc::Frame& frame, const std::string& path);

}  // namespace host
