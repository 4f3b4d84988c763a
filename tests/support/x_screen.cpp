/*
 * Starts an X server for a test and turns what its root window shows, or a PNG file, into the same
 * 0x00RRGGBB grid of pixels, so that the two can be compared. The Xvfb constructor puts the
 * server's display number in DISPLAY, which the xwd and xdotool commands run through a shell
 * inherit, so it has to come before a grab or a window search. Lit then measures a Screen and Near
 * compares single pixel values. Failures come back as an empty Screen, as false, or as a server
 * that is not running().
 */
#include "tests/support/x_screen.h"

#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace window_test {

Xvfb::Xvfb(int width, int height, bool glx) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    close(fds[0]);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // pipe() leaves its descriptors open across exec, so this number still names the write end
    // inside Xvfb.
    const std::string fd = std::to_string(fds[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    // Without GLX unless asked: its OpenGL is a software one, which the window would not draw
    // with by itself, and whose driver, once SDL has loaded it, keeps a block that the leak
    // check reports. Without -noreset the server resets when its last client goes (a program
    // that ended, an xwd), and a client connecting meanwhile, as the next window does, is
    // refused.
    std::vector<const char*> args = {"Xvfb", "-displayfd",   fd.c_str(), "-screen",
                                     "0",    screen.c_str(), "-br",      "-nolisten",
                                     "tcp",  "-noreset"};
    if (!glx) args.insert(args.end(), {"-extension", "GLX"});
    args.push_back(nullptr);
    execvp("Xvfb", const_cast<char* const*>(args.data()));
    _exit(127);
  }
  // The parent's copy of the write end must go first: if Xvfb cannot start, the read below ends
  // only when no writer is left.
  close(fds[1]);
  // Xvfb writes the display number once it accepts connections.
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  // The child ended without a display number. pid_ stays set, so the destructor still reaps it,
  // while the empty display_ makes running() false.
  if (number.empty()) return;
  display_ = ":" + number;
  setenv("DISPLAY", display_.c_str(), 1);
}

Xvfb::~Xvfb() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

namespace {

std::uint32_t Big32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The position of the mask's lowest set bit: 0x00ff00 gives 8. A zero mask gives 0 instead of
// looping for ever.
int Shift(std::uint32_t mask) {
  int shift = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++shift;
  }
  return shift;
}

}  // namespace

// XWD: a header of big-endian 32-bit fields, the window's name, the colour map, then the image.
Screen GrabScreen() {
  Screen screen;
  std::FILE* pipe = popen("xwd -root -silent", "r");
  if (!pipe) return screen;
  std::vector<unsigned char> data;
  unsigned char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    data.insert(data.end(), buffer, buffer + n);
  if (pclose(pipe) != 0 || data.size() < 100) return screen;
  auto field = [&](int i) { return Big32(&data[static_cast<std::size_t>(i) * 4]); };
  const std::uint32_t header_size = field(0), width = field(4), height = field(5);
  const std::uint32_t byte_order = field(7), bits_per_pixel = field(11), bytes_per_line = field(12);
  const std::uint32_t red = field(14), green = field(15), blue = field(16), colours = field(19);
  const std::uint32_t pixel_bytes = bits_per_pixel / 8;  // 3 or 4 at depth 24
  if (pixel_bytes < 3 || pixel_bytes > 4) return screen;
  // header_size already counts the window's name; each colour map entry after it takes 12 bytes.
  const std::size_t image = header_size + static_cast<std::size_t>(colours) * 12;
  // Checked before the size is set, so a truncated dump yields an empty Screen and the loops stay
  // within the data.
  if (data.size() < image + static_cast<std::size_t>(bytes_per_line) * height) return screen;
  screen.width = static_cast<int>(width);
  screen.height = static_cast<int>(height);
  screen.pixels.resize(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char* p = &data[image + y * bytes_per_line + x * pixel_bytes];
      // Builds the pixel from its top byte down. With byte_order 0 and four bytes 33 22 11 00, i =
      // 0 takes the last byte and the result is 0x00112233.
      std::uint32_t v = 0;
      for (std::uint32_t i = 0; i < pixel_bytes; ++i)
        v |= std::uint32_t{p[byte_order ? i : pixel_bytes - 1 - i]} << (8 * (pixel_bytes - 1 - i));
      screen.pixels[y * width + x] = (v & red) >> Shift(red) << 16 |
                                     (v & green) >> Shift(green) << 8 | (v & blue) >> Shift(blue);
    }
  }
  return screen;
}

Screen ReadPng(const std::string& path) {
  Screen s;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return s;
  image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB in a little-endian word
  s.width = static_cast<int>(image.width);
  s.height = static_cast<int>(image.height);
  s.pixels.resize(static_cast<std::size_t>(s.width) * s.height);
  // Returns a fresh Screen, since s already has its size by now.
  if (!png_image_finish_read(&image, nullptr, s.pixels.data(), 0, nullptr)) return {};
  // Drops the alpha byte, which a grabbed pixel does not carry.
  for (auto& p : s.pixels) p &= 0xffffff;
  return s;
}

bool Shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// Searches at least once, even when `seconds` is 0.
bool WaitForWindow(const std::string& title, int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  do {
    if (Shell("xdotool search --name '" + title + "' >/dev/null 2>&1")) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  } while (std::chrono::steady_clock::now() < until);
  return false;
}

host::Rect Lit(const Screen& s) {
  // Inverted bounds: the first lit pixel sets all four, and x1 still at -1 means that none was
  // found. Lit columns 192 to 831 give a width of 640.
  int x0 = s.width, y0 = s.height, x1 = -1, y1 = -1;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      if (s.at(x, y)) {
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y0 = std::min(y0, y);
        y1 = std::max(y1, y);
      }
  return x1 < 0 ? host::Rect{} : host::Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

// The components become int before the subtraction, as an unsigned difference would wrap below
// zero. 0x10 against 0x12 passes, against 0x13 it does not; the top byte is ignored.
bool Near(std::uint32_t a, std::uint32_t b) {
  for (int shift : {0, 8, 16})
    if (std::abs(static_cast<int>(a >> shift & 0xff) - static_cast<int>(b >> shift & 0xff)) > 2)
      return false;
  return true;
}

}  // namespace window_test
