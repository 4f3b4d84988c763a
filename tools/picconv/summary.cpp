/*
 * Words a finished conversion as one line, choosing the text on the bars by whether any pixel has
 * colour 0.
 */
#include <string>

#include "tools/picconv/image.h"

namespace picconv {

std::string Summary(const Conversion& made) {
  std::string places;
  // Each place brings its own leading space, so the final text ends in "at" without one.
  for (const Point& p : made.lamps) places += " " + std::to_string(p.x) + "," + std::to_string(p.y);
  const std::string bars =
      made.bar_pixels == 0
          ? "no pixel of colour 0, so the raster bars show only in the border and behind the "
            "credit line (see --bars-behind)"
          : "the raster bars show through its " + std::to_string(made.bar_pixels) +
                " pixels of colour 0";
  return std::to_string(made.entries) + " palette entries used; " + bars +
         "; the lamps that flash with the music at" + places;
}

}  // namespace picconv
