// The window drawing its look through OpenGL (Mesa's software renderer, forced with --gpu on) on an
// X server of the test's own: its picture equals the CPU's of the same frame within 2 levels, in
// each look at two sizes: of the closing screen (the same in every run) against --shot-look, of a
// frame held by the pause against the screenshot of it (Ctrl+F5: the CPU's look of the very frame,
// for a windowed run's bars and lamps need not follow a headless run's frame for frame); and
// --gpu auto on that software renderer draws on the CPU without the GL driver in the process.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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
  return Shell("timeout 30 xdotool search --sync --name '^" + title + "$' >/dev/null");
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

// The pixels of the window (centred on the screen) that differ from the picture by more than
// 2 levels in a channel, the first few of them said when `say`.
int Differences(const Screen& screen, const Screen& picture, bool say = true) {
  const int left = (screen.width - picture.width) / 2, top = (screen.height - picture.height) / 2;
  int wrong = 0;
  for (int y = 0; y < picture.height; ++y)
    for (int x = 0; x < picture.width; ++x)
      if (!window_test::Near(screen.at(left + x, top + y), picture.at(x, y)) && ++wrong <= 5 && say)
        ADD_FAILURE() << "at (" << x << "," << y << ") the window shows " << std::hex
                      << screen.at(left + x, top + y) << ", the CPU's look " << picture.at(x, y);
  return wrong;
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
      // Into the picture and the bars, then held.
      std::this_thread::sleep_for(1500ms);
      ASSERT_TRUE(Key("alt+Pause"));
      EXPECT_TRUE(WaitForTitle("ruvadoru - running - paused"));
      const Screen paused = GrabSettled();
      ASSERT_TRUE(Key("ctrl+F5"));
      ASSERT_TRUE(Key("alt+Pause"));
      EXPECT_TRUE(WaitForTitle("ruvadoru - closing screen"));
      const Screen closing = GrabSettled();
      ASSERT_EQ(e2e::WaitForExit(windowed), 0) << e2e::ReadFile(dir_ / "err");
      EXPECT_NE(e2e::ReadFile(dir_ / "err").find("ruvadoru: the picture through OpenGL, renderer "),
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
      EXPECT_EQ(Differences(paused, held), 0) << "the frame held by the pause";
      EXPECT_NE(last.pixels, other.pixels) << "the cursor did not blink between the shots";
      if (Differences(closing, other, false) != 0) {
        EXPECT_EQ(Differences(closing, last), 0) << "the closing screen";
      }
    }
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
      EXPECT_NE(err.find("ruvadoru: the picture on the CPU: OpenGL's renderer llvmpipe"),
                std::string::npos)
          << err;
    } else {
      EXPECT_TRUE(mapped);
      EXPECT_NE(err.find("ruvadoru: the picture through OpenGL, renderer llvmpipe"),
                std::string::npos)
          << err;
    }
  }
}

}  // namespace
