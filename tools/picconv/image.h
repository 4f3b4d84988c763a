// ruvadoru-picture: any PNG or JPEG picture as the intro's RUVADORU.PCX.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/picgen/picture.h"

namespace picconv {

// A picture that cannot be read or converted; the message says which and why.
class PictureError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// 8-bit RGB, row by row, no padding; a picture with transparency is laid over black.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3 bytes
};

// A PNG or JPEG file, told apart by its first bytes, not by its name, turned as a JPEG's EXIF
// orientation says (a camera held upright). Throws PictureError.
Image ReadImage(const std::string& path);

// The largest 4:3 part of the picture's middle, resampled to 320x200: the intro's pixels are 5
// wide to 6 tall on a 4:3 screen, so a square-pixel picture keeps its proportions.
Image FitToScreen(const Image& image);

// A lamp's centre on the 320x200 screen.
struct Point {
  int x = 0;
  int y = 0;
};
inline constexpr int kLampRadius = 11;  // pixels across; drawn round on the 4:3 screen

// The intro's picture of a 320x200 image: quantised by libimagequant to 252 colours with
// dithering, in palette entries 4 to 255 (entry 15, the credit line's ink, is white); entry 0
// (the bars) black and 1 to 3 (the lamps) dim red, green and blue, used by no pixel but the
// lamps given (none, or three: for entries 1, 2 and 3), which are painted as discs with a dark
// rim. Throws PictureError.
picgen::Picture ToIntroPicture(const Image& screen, std::span<const Point> lamps);

// The versions of the libraries in use, as "2.17.0".
std::string QuantiserVersion();
std::string PngVersion();

}  // namespace picconv
