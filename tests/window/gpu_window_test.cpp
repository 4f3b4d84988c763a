// The window drawing its look through OpenGL (Mesa's software renderer, forced with --gpu on) on an
// X server of the test's own: its picture equals the CPU's of the same frame within 2 levels, in
// each look at two sizes: of the closing screen (the same in every run) against --shot-look, of a
// frame held by the pause against the screenshot of it (Ctrl+F5: the CPU's look of the very frame,
// for a windowed run's bars and lamps need not follow a headless run's frame for frame), also at
// odd sizes and through OpenGL ES 3.0; and --gpu auto on that software renderer draws on the CPU
// without the GL driver in the process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_screen.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using window_test::Screen;
using window_test::Shell;

constexpr int kScreenWidth = 1400, kScreenHeight = 1000;  // room for 1280x960, no window manager

bool WaitForTitle(const std::string& title) {
  return window_test::WaitForWindow("^" + title + "$");
}

bool Key(const std::string& key) {
  return Shell("xdotool search --name '^ruvadoru' windowfocus --sync key --delay 0 " + key);
}

// The screen once two grabs a moment apart agree: the window has drawn what it holds.
Screen GrabSettled() {
  Screen last = window_test::GrabScreen();
  for (int i = 0; i < 50; ++i) {
    std::this_thread::sleep_for(100ms);
    Screen now = window_test::GrabScreen();
    if (now.width == 0 || now.pixels == last.pixels) return now;
    last = std::move(now);
  }
  return last;
}

// The pixels of the screen, from `at` on, that differ from the picture by more than 2 levels in a
// channel, the first few of them said when `say`.
int Differences(const Screen& screen, const Screen& picture, host::Rect at, bool say = true) {
  const int left = at.x, top = at.y;
  int wrong = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (!window_test::Near(screen.at(left + x, top + y), picture.at(x, y)) && ++wrong <= 5 && say)
        ADD_FAILURE() << "at (" << x << "," << y << ") the window shows " << std::hex
                      << screen.at(left + x, top + y) << ", the CPU's look " << picture.at(x, y);
  return wrong;
}

bool Resize(host::Size size) {
  return Shell("xdotool search --name '^ruvadoru' windowsize --sync " + std::to_string(size.width) +
               " " + std::to_string(size.height));
}

// Into the picture and the bars, then held by the pause (and `while_paused` done): the screen
// grabbed, a screenshot taken (the capture folder's first), and the run let go on.
Screen PausedWithScreenshot(const std::function<void()>& while_paused = [] {}) {
  std::this_thread::sleep_for(1500ms);
  EXPECT_TRUE(Key("alt+Pause"));
  EXPECT_TRUE(WaitForTitle("ruvadoru - running - paused"));
  while_paused();
  Screen paused = GrabSettled();
  EXPECT_TRUE(Key("ctrl+F5"));
  EXPECT_TRUE(Key("alt+Pause"));
  return paused;
}

// Where a picture of its size lies when centred on the screen.
host::Rect Centred(const Screen& screen, const Screen& picture) {
  return {(screen.width - picture.width) / 2, (screen.height - picture.height) / 2, picture.width,
          picture.height};
}

class GpuWindow : public ::testing::Test {
 protected:
  GpuWindow() : xvfb_(kScreenWidth, kScreenHeight, true) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // Mesa's driver keeps a block to the end of the process, which a leak check would report.
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
  }

  window_test::Xvfb xvfb_;
  test_support::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
};

TEST_F(GpuWindow, EachLookShowsTheCpusPictureWithinTwoLevels) {
  ASSERT_TRUE(xvfb_.running()) << "Xvfb (package xvfb) did not start";
  for (const char* look : {"sharp", "smooth", "crt"})
    for (const int scale : {1, 2}) {
      SCOPED_TRACE(std::string(look) + " at scale " + std::to_string(scale));
      const std::vector<std::string> common = {"--look", look,   "--scale", std::to_string(scale),
                                               "--keys", "esc@3"};
      fs::remove_all(dir_ / "caps");
      fs::create_directory(dir_ / "caps");
      std::vector<std::string> args = {"--gpu", "on", "--verbose", "--capture-dir",
                                       (dir_ / "caps").string()};
      args.insert(args.end(), common.begin(), common.end());
      const pid_t windowed = e2e::StartProgram(RUVADORU_BINARY, args, dir_ / "out", dir_ / "err");
      ASSERT_TRUE(WaitForTitle("ruvadoru - running"));
      const Screen paused = PausedWithScreenshot();
      EXPECT_TRUE(WaitForTitle("ruvadoru - closing screen"));
      const Screen closing = GrabSettled();
      ASSERT_EQ(e2e::WaitForExit(windowed), 0) << e2e::ReadFile(dir_ / "err");
      EXPECT_NE(e2e::ReadFile(dir_ / "err").find("ruvadoru: the picture through OpenGL"),
                std::string::npos)
          << e2e::ReadFile(dir_ / "err");
      ASSERT_GT(paused.width, 0) << "xwd (package x11-apps) failed";

      // Well inside the closing screen, which stands for 2 s but for the cursor, on for 8 frames
      // and off for 8: one shot in each phase.
      std::vector<std::string> headless = {"--headless", "--shot-look",
                                           "4:" + (dir_ / "closing.png").string(), "--shot-look",
                                           "4.114:" + (dir_ / "closing_other.png").string()};
      headless.insert(headless.end(), common.begin(), common.end());
      ASSERT_EQ(e2e::WaitForExit(e2e::StartProgram(RUVADORU_BINARY, headless, dir_ / "out")), 0);
      const Screen held = window_test::ReadPng(dir_ / "caps" / "ruvadoru-0001.png");
      const Screen last = window_test::ReadPng(dir_ / "closing.png");
      const Screen other = window_test::ReadPng(dir_ / "closing_other.png");
      ASSERT_EQ(held.width, 640 * scale) << "no screenshot";
      ASSERT_EQ(held.height, 480 * scale);
      ASSERT_EQ(last.width, 640 * scale) << "no shot";
      EXPECT_EQ(Differences(paused, held, Centred(paused, held)), 0)
          << "the frame held by the pause";
      EXPECT_NE(last.pixels, other.pixels) << "the cursor did not blink between the shots";
      if (Differences(closing, other, Centred(closing, other), false) != 0) {
        EXPECT_EQ(Differences(closing, last, Centred(closing, last)), 0) << "the closing screen";
      }
    }
}

// Sizes that are no whole multiple: smaller than the frame's lines (a row spans more than one),
// larger, and a window wider than 4:3 (the picture between black strips). The window opens at
// 640x480, centred, and keeps its top left corner when resized (there is no window manager).
TEST_F(GpuWindow, AtOddSizesTooThePictureIsTheCpusWithinTwoLevels) {
  ASSERT_TRUE(xvfb_.running()) << "Xvfb (package xvfb) did not start";
  const host::Rect opened{(kScreenWidth - 640) / 2, (kScreenHeight - 480) / 2, 640, 480};
  for (const char* look : {"sharp", "smooth", "crt"})
    for (const host::Size size : {host::Size{500, 375}, {880, 660}, {900, 500}}) {
      SCOPED_TRACE(std::string(look) + " at " + std::to_string(size.width) + "x" +
                   std::to_string(size.height));
      fs::remove_all(dir_ / "caps");
      fs::create_directory(dir_ / "caps");
      const pid_t windowed =
          e2e::StartProgram(RUVADORU_BINARY,
                            {"--gpu", "on", "--look", look, "--scale", "1", "--keys", "esc@3",
                             "--capture-dir", (dir_ / "caps").string()},
                            dir_ / "out", dir_ / "err");
      ASSERT_TRUE(WaitForTitle("ruvadoru - running"));
      ASSERT_TRUE(Resize(size));
      const Screen paused = PausedWithScreenshot();
      ASSERT_EQ(e2e::WaitForExit(windowed), 0) << e2e::ReadFile(dir_ / "err");
      const Screen held = window_test::ReadPng(dir_ / "caps" / "ruvadoru-0001.png");
      ASSERT_GT(held.width, 0) << "no screenshot";
      // The picture's 4:3 in the middle of the window.
      EXPECT_TRUE(held.width == size.width || held.height == size.height);
      const host::Rect at{opened.x + (size.width - held.width) / 2,
                          opened.y + (size.height - held.height) / 2, held.width, held.height};
      EXPECT_EQ(Differences(paused, held, at), 0);
      int lit_around = 0;  // in the window beside the picture
      for (int y = opened.y; y < opened.y + size.height; ++y)
        for (int x = opened.x; x < opened.x + size.width; ++x)
          lit_around += (x < at.x || x >= at.x + at.width || y < at.y || y >= at.y + at.height) &&
                        paused.at(x, y) != 0;
      EXPECT_EQ(lit_around, 0);
    }
}

// A window resized while paused draws the held frame at its new size, on either path: what it
// shows is what a screenshot then takes.
TEST_F(GpuWindow, ResizedWhilePausedTheWindowShowsTheHeldFrame) {
  ASSERT_TRUE(xvfb_.running()) << "Xvfb (package xvfb) did not start";
  const host::Size size{880, 660};
  const host::Rect at{(kScreenWidth - 640) / 2, (kScreenHeight - 480) / 2, size.width, size.height};
  for (const char* gpu : {"on", "off"}) {
    SCOPED_TRACE(std::string("--gpu ") + gpu);
    fs::remove_all(dir_ / "caps");
    fs::create_directory(dir_ / "caps");
    const pid_t windowed =
        e2e::StartProgram(RUVADORU_BINARY,
                          {"--gpu", gpu, "--look", "smooth", "--scale", "1", "--keys", "esc@3",
                           "--capture-dir", (dir_ / "caps").string()},
                          dir_ / "out", dir_ / "err");
    ASSERT_TRUE(WaitForTitle("ruvadoru - running"));
    const Screen paused = PausedWithScreenshot([&] { EXPECT_TRUE(Resize(size)); });
    ASSERT_EQ(e2e::WaitForExit(windowed), 0) << e2e::ReadFile(dir_ / "err");
    const Screen held = window_test::ReadPng(dir_ / "caps" / "ruvadoru-0001.png");
    ASSERT_EQ(held.width, size.width) << "the screenshot is not of the resized window";
    ASSERT_EQ(held.height, size.height);
    EXPECT_EQ(Differences(paused, held, at), 0);
  }
}

// Where OpenGL 3.3 is missing (a small board's GLES driver; here Mesa told to offer no more than
// 3.0), the window draws through OpenGL ES 3.0, with the same shaders under another first line.
TEST_F(GpuWindow, ThroughOpenGlEsThePictureIsTheSame) {
  ASSERT_TRUE(xvfb_.running()) << "Xvfb (package xvfb) did not start";
  fs::create_directory(dir_ / "caps");
  const pid_t windowed = e2e::StartProgram(
      RUVADORU_BINARY,
      {"--gpu", "on", "--verbose", "--look", "crt", "--scale", "1", "--keys", "esc@3",
       "--capture-dir", (dir_ / "caps").string()},
      dir_ / "out", dir_ / "err", [] { setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1); });
  ASSERT_TRUE(WaitForTitle("ruvadoru - running"));
  const Screen paused = PausedWithScreenshot();
  ASSERT_EQ(e2e::WaitForExit(windowed), 0) << e2e::ReadFile(dir_ / "err");
  EXPECT_NE(e2e::ReadFile(dir_ / "err").find("ruvadoru: the picture through OpenGL ES 3.0, "),
            std::string::npos)
      << e2e::ReadFile(dir_ / "err");
  const Screen held = window_test::ReadPng(dir_ / "caps" / "ruvadoru-0001.png");
  ASSERT_EQ(held.width, 640) << "no screenshot";
  EXPECT_EQ(Differences(paused, held, Centred(paused, held)), 0);
}

// The GL driver's libraries, by the names Mesa gives them.
bool MapsGlDriver(pid_t pid) {
  const std::string maps = e2e::ReadFile("/proc/" + std::to_string(pid) + "/maps");
  for (const char* name : {"_dri.so", "libgallium", "libGLX_mesa", "libGL.so", "libLLVM"})
    if (maps.find(name) != std::string::npos) return true;
  return false;
}

// --gpu auto asks for the renderer and, it being software, draws on the CPU without having the
// driver mapped; --gpu on on the same display does map it (so the check sees a driver).
TEST_F(GpuWindow, AutoOnASoftwareRendererKeepsTheGlDriverOutOfTheProcess) {
  ASSERT_TRUE(xvfb_.running()) << "Xvfb (package xvfb) did not start";
  for (const char* gpu : {"auto", "on"}) {
    SCOPED_TRACE(std::string("--gpu ") + gpu);
    const pid_t windowed = e2e::StartProgram(
        RUVADORU_BINARY, {"--gpu", gpu, "--verbose", "--scale", "1", "--keys", "esc@2"},
        dir_ / "out", dir_ / "err");
    ASSERT_TRUE(WaitForTitle("ruvadoru - running"));
    const bool mapped = MapsGlDriver(windowed);
    ASSERT_EQ(e2e::WaitForExit(windowed), 0);
    const std::string err = e2e::ReadFile(dir_ / "err");
    if (std::string(gpu) == "auto") {
      EXPECT_FALSE(mapped);
      // Without a GPU device the renderer is not even asked; with one, Xvfb's is llvmpipe.
      const bool no_device = !fs::exists("/dev/dri") && !fs::exists("/dev/nvidia0");
      EXPECT_NE(
          err.find(no_device ? "ruvadoru: the picture on the CPU: no GPU device"
                             : "ruvadoru: the picture on the CPU: OpenGL's renderer llvmpipe"),
          std::string::npos)
          << err;
    } else {
      EXPECT_TRUE(mapped);
      EXPECT_NE(err.find("ruvadoru: the picture through OpenGL 3.3, renderer llvmpipe"),
                std::string::npos)
          << err;
    }
  }
}

}  // namespace
