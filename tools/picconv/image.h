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

// 8-bit RGB, row by row, no padding, and its transparency when it has any.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;    // width * height * 3 bytes
  std::vector<std::uint8_t> alpha;  // empty (all opaque), or width * height: 0 transparent
};

// A PNG or JPEG file (CMYK too), told apart by its first bytes, not by its name, turned as a
// JPEG's EXIF orientation says (a camera held upright). Only a regular file is read: a FIFO or a
// device is refused at once, never waited on. Throws PictureError.
Image ReadImage(const std::string& path);

// The largest 4:3 part of the picture's middle, resampled to 320x200: the intro's pixels are 5
// wide to 6 tall on a 4:3 screen, so a square-pixel picture keeps its proportions.
Image FitToScreen(const Image& image);

// Where the raster bars show through: the picture's transparent pixels become colour 0, which the
// intro repaints scan line by scan line. These make more of it transparent, at the picture's own
// size, before it is fitted to the screen.
struct ColourKey {
  std::uint8_t red = 0, green = 0, blue = 0;
  int tolerance = 0;  // how far each component may lie from the key's, 0 to 255
};
// The pixels within the key's tolerance of its colour.
void MakeTransparent(const ColourKey& key, Image& image);
// The pixels where the mask, a picture of the same size, is light (of more than half brightness,
// and opaque). Throws PictureError when the sizes differ.
void MakeTransparent(const Image& mask, Image& image);

// On the 4:3 screen a mode 13h pixel is 6/5 as tall as it is wide.
inline constexpr double kPixelHeight = 1.2;

// The columns and lines a lamp may cover from its centre: its bezel, round on the screen, reaches
// 13.5 pixels across and 11.25 lines down.
inline constexpr int kLampLeft = 14, kLampRight = 13, kLampUp = 12, kLampDown = 11;

// A lamp's centre on the 320x200 screen.
struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(Point, Point) = default;
};

// Three places for the lamps when none are given: the calmest (the least varied in brightness)
// of the places where a whole lamp fits on the screen, below the credit line, over no pixel
// where the bars show through, each at least a quarter of the screen's width from the others
// (closer only when no three such places exist), from left to right.
std::vector<Point> FindLampPlaces(const Image& screen);

// What the converter made.
struct Conversion {
  picgen::Picture picture;
  int entries = 0;           // palette entries that the picture's pixels use
  int bar_pixels = 0;        // pixels of colour 0
  std::vector<Point> lamps;  // the three lamps' centres, for entries 1, 2 and 3
};

// The intro's picture of a 320x200 image: quantised by libimagequant to at most 252 colours with
// dithering, in palette entries 4 to 255 (entry 15, the credit line's ink, is white); the
// transparent pixels (alpha below half) colour 0, the bars (black in a viewer); the three lamps,
// the default picture's, at `lamps` (or where FindLampPlaces puts them when empty), their glass
// entries 1, 2 and 3, dim red, green and blue, which no other pixel uses. Throws PictureError.
Conversion ToIntroPicture(const Image& screen, std::vector<Point> lamps);

// What was made, in words: the palette entries used, where the bars show, where the lamps are.
std::string Summary(const Conversion& made);

// How the intro shows the picture, as a 640x400 frame of 0x00RRGGBB (as --shot takes it): every
// lamp lit at once, and colour 0 in each scan line the colour of the bars' passes as they would
// run from the top of the screen (the intro's own frames catch its passes at every phase).
std::vector<std::uint32_t> Preview(const picgen::Picture& picture);
inline constexpr int kPreviewWidth = 640, kPreviewHeight = 400;

// The versions of the libraries in use, as "2.17.0".
std::string QuantiserVersion();
std::string PngVersion();

}  // namespace picconv
