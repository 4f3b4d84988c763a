#include "host/look/geometry.h"

#include <algorithm>
#include <cmath>

namespace host {

namespace {

// Room left for a window manager's title bar and frame when the window is sized to fit.
constexpr int kDecorationHeight = 64;

}  // namespace

Rect PictureRect(Size frame, Size active, Size output, bool integer_scale) {
  if (frame.width <= 0 || frame.height <= 0 || active.width <= 0 || active.height <= 0 ||
      output.width <= 0 || output.height <= 0)
    return {};
  // Width of the whole frame on screen per unit of its height.
  const double aspect = 4.0 / 3.0 * active.height / active.width * frame.width / frame.height;
  double height = output.height;
  double width = height * aspect;
  if (width > output.width) {
    width = output.width;
    height = width / aspect;
  }
  if (integer_scale) {
    const int lines = static_cast<int>(height) / frame.height;
    if (lines >= 1) {
      height = lines * frame.height;
      width = height * aspect;
    }
  }
  Rect r;
  r.width = std::min(output.width, static_cast<int>(std::lround(width)));
  r.height = std::min(output.height, static_cast<int>(std::lround(height)));
  r.x = (output.width - r.width) / 2;
  r.y = (output.height - r.height) / 2;
  return r;
}

Size InitialWindowSize(int scale, Size usable) {
  const Size scaled = {kBaseWindow.width * scale, kBaseWindow.height * scale};
  const bool known = usable.width > 0 && usable.height > 0;
  if (scale > 0 && (!known || (scaled.width <= usable.width && scaled.height <= usable.height)))
    return scaled;
  const int room = usable.height - kDecorationHeight;
  const int fits = std::min(usable.width / kBaseWindow.width, room / kBaseWindow.height);
  if (fits >= 1) return {kBaseWindow.width * fits, kBaseWindow.height * fits};
  // A desktop smaller than 640×480: the largest 4:3 area on it.
  const int height = std::max(1, std::min(room, usable.width * 3 / 4));
  return {height * 4 / 3, height};
}

}  // namespace host
