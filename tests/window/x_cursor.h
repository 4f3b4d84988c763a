#pragma once
// The mouse cursor of an X server, as XFixes sees it where the pointer is.

namespace window_test {

// Whether the cursor shows any pixel; false without a display.
bool CursorShows();

}  // namespace window_test
