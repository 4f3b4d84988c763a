#pragma once
// Where the VGA's picture goes in an output picture: a window, a video frame, a canvas.
//
// A CRT shows the active display (640×400 dots in mode 13h, 720×400 in text mode) over the whole
// 4:3 face of the tube, so a dot is taller than wide and both modes fill the same area. The
// overscan border, when frames carry it, keeps the dots' shape and lies around that area.

namespace host {

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(Size, Size) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(Rect, Rect) = default;
};

// The window's area at scale 1.
inline constexpr Size kBaseWindow = {640, 480};

// The largest rectangle with the CRT's aspect for `frame` that fits `output`, centred. With
// integer scaling, the height is a whole multiple of the frame's scan lines, so that every line
// is equally tall; the width follows from the aspect. A window smaller than one line a pixel
// falls back to the plain fit.
Rect PictureRect(Size frame, Size active, Size output, bool integer_scale);

// The window's first size: `scale` times 640×480, or with scale 0 (or a scale too large for a
// known usable desktop) the largest such multiple that fits it below a title bar (a 4:3 fit if
// even 640×480 does not). An unknown desktop is {0, 0}.
Size InitialWindowSize(int scale, Size usable);

}  // namespace host
