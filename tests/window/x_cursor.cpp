/*
 * Asks the X server for the current cursor image through XFixes and looks for a pixel whose alpha,
 * the top byte of its ARGB value, is nonzero.
 */
#include "tests/window/x_cursor.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace window_test {

bool CursorShows() {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XFixesCursorImage* image = XFixesGetCursorImage(display);
  bool shows = false;
  for (int i = 0; image && i < image->width * image->height; ++i)
    shows = shows || (image->pixels[i] >> 24) != 0;
  if (image) XFree(image);
  XCloseDisplay(display);
  return shows;
}

}  // namespace window_test
