#pragma once
// An X server of the test's own (Xvfb on a display it picks itself, so tests can run side by side)
// and a grab of its screen.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/look/geometry.h"

namespace window_test {

class Xvfb {
 public:
  // Starts Xvfb with a 24-bit screen of this size and a black root window; sets DISPLAY. With
  // `glx`, OpenGL (Mesa's software renderer) is offered to the windows.
  Xvfb(int width, int height, bool glx = false);
  ~Xvfb();
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;
  bool running() const { return pid_ > 0 && !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct Screen {
  int width = 0, height = 0;
  std::vector<std::uint32_t> pixels;  // 0x00RRGGBB
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The root window as xwd dumps it; empty if that fails.
Screen GrabScreen();
// A PNG file's pixels; empty if it cannot be read.
Screen ReadPng(const std::string& path);

// The smallest rectangle holding every pixel that is not black.
host::Rect Lit(const Screen& screen);
// Equal but for rounding in a scaler: each component within 2.
bool Near(std::uint32_t a, std::uint32_t b);

// Runs a shell command; true if it exits 0.
bool Shell(const std::string& command);

// True once a window's title matches `title` (a regular expression, as xdotool takes it), within
// `seconds`. Asked again and again rather than by xdotool's --sync: a search that meets a window
// as it is destroyed (the last program's) fails with BadWindow.
bool WaitForWindow(const std::string& title, int seconds = 30);

}  // namespace window_test
