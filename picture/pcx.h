#pragma once
// The PCX picture loader: decodes a picture file straight into video memory as one linear stream
// of bytes from offset 0, takes the 256-colour palette from the last 768 bytes of the file into
// the palette tables, and blacks out every DAC entry before it draws, so that nothing shows until
// the caller runs ApplyPalette.
//
// It is built for 320 pixels a line, 8 bits in one plane, at most 200 lines; any other PCX file
// is decoded the same way and nothing is validated. Header fields used (little-endian):
//   offset 3   BitsPerPixel      (byte)
//   offset 4   Xmin, 6 Ymin      (word each)
//   offset 8   Xmax, 10 Ymax     (word each)
// The pixel data runs from the end of the header to the end of the file; a byte with both top
// bits set is a count (its low six bits) for the byte that follows it.

#include <array>
#include <cstdint>
#include <string>

#include "rtl/rtl.h"

namespace picture {

// 0: the file opened and its header read delivered at least one byte; -1: it did not.
extern std::int16_t PcxStatus;
// The first 128 bytes of the file as read; bytes beyond a short read keep what they held.
extern std::array<std::uint8_t, 128> PcxHeader;
// The last 768 bytes of the file: red, green, blue of each index, 8 bits a component.
extern std::array<std::uint8_t, 768> RawPalette;
// The intro's file variable for the picture.
extern rtl::File PictureFile;

// The loader's variables as the program is loaded: status 0, the buffers zero, the file
// variable unnamed and closed.
void LoadPcxModule();

// Names FileVar, opens it for reading, decodes it and closes it. A failed open or an empty file
// leaves PcxStatus at -1 and changes nothing else; a failed read, seek or close is a fatal
// run-time error.
void LoadPcx(std::string FileName, rtl::File& FileVar);

}  // namespace picture
