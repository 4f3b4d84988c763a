// The real program in a window on an X server of the test's own: the screen grabbed mid-run shows
// what the headless run shows at the same virtual time, and a scripted Esc ends it with 0.

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_screen.h"

namespace {

namespace fs = std::filesystem;
using window_test::ReadPng;
using window_test::Screen;

// A lamp's pure primary flashes on its own rhythm, which the two runs need not share.
bool IsLamp(std::uint32_t c) {
  const int zeros = ((c >> 16 & 0xff) == 0) + ((c >> 8 & 0xff) == 0) + ((c & 0xff) == 0);
  return zeros >= 2;
}

TEST(WindowedProgram, ShowsThePictureAsHeadlessAndEndsOnEsc) {
  const test_support::TempFolder folder;
  const fs::path& dir = folder.path();
  // Three consecutive frames headless: what they share is the picture, not the bars.
  std::vector<std::string> headless = {"--headless", "--keys", "esc@4"};
  const double kAt = 2.5;
  for (int i = 0; i < 3; ++i)
    headless.insert(headless.end(), {"--shot", std::to_string(kAt + i / 70.0) + ":" +
                                                   (dir / (std::to_string(i) + ".png")).string()});
  ASSERT_EQ(e2e::WaitForExit(e2e::StartProgram(RUVADORU_BINARY, headless, dir / "headless.txt")),
            0);
  Screen frames[3];
  for (int i = 0; i < 3; ++i) {
    frames[i] = ReadPng(dir / (std::to_string(i) + ".png"));
    ASSERT_EQ(frames[i].width, 640);
  }

  window_test::Xvfb xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << "Xvfb (package xvfb) did not start";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  // Mid-run, well inside the frame loop: the program is held there while the screen is grabbed.
  e2e::WavClock clock(dir / "clock.wav");
  std::vector<std::string> args = {"--scale", "1", "--sharp", "--keys", "esc@4"};
  for (const std::string& a : clock.Args()) args.push_back(a);
  const pid_t windowed = e2e::StartProgram(RUVADORU_BINARY, args, dir / "window.txt");
  EXPECT_TRUE(clock.ReachedSecond(kAt));
  const Screen screen = window_test::GrabScreen();
  EXPECT_TRUE(clock.Drain());
  EXPECT_EQ(e2e::WaitForExit(windowed), 0);
  ASSERT_GT(screen.width, 0) << "xwd (package x11-apps) failed";

  const host::Rect lit = window_test::Lit(screen);
  EXPECT_EQ(lit.width, 640);
  EXPECT_EQ(lit.height, 480);
  int compared = 0, wrong = 0;
  for (int sy = lit.y; sy < lit.y + lit.height; sy += 2)
    for (int sx = lit.x; sx < lit.x + lit.width; sx += 2) {
      const int fx = (sx - lit.x) * 640 / lit.width;
      const int fy = static_cast<int>((sy - lit.y + 0.5) * 400 / lit.height);
      const std::uint32_t c = frames[0].at(fx, fy);
      bool still = !IsLamp(c);
      for (int dy = -1; dy <= 1 && still; ++dy)
        for (int dx = -1; dx <= 1 && still; ++dx) {
          const int x = std::clamp(fx + dx, 0, 639), y = std::clamp(fy + dy, 0, 399);
          for (const Screen& f : frames) still = still && f.at(x, y) == c;
        }
      if (!still) continue;
      ++compared;
      if (!window_test::Near(screen.at(sx, sy), c) && ++wrong <= 5)
        ADD_FAILURE() << "screen (" << sx << "," << sy << ") " << std::hex << screen.at(sx, sy)
                      << " but headless (" << std::dec << fx << "," << fy << ") " << std::hex << c;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(compared, 2000) << "too little of the picture to compare";
}

// With the border, the picture (frame and border) fills a little less than the 4:3 area, and the
// strips beside it stay black: no pixel of an earlier frame of another shape is left there.
TEST(WindowedProgram, TheStripsBesideTheBorderStayBlack) {
  window_test::Xvfb xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << "Xvfb (package xvfb) did not start";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const test_support::TempFolder folder;
  const fs::path out = folder.path() / "out";
  const pid_t windowed = e2e::StartProgram(
      RUVADORU_BINARY, {"--scale", "1", "--sharp", "--border", "--keys", "esc@10"}, out,
      out.string() + ".err");
  // Until the picture shows (the window follows the wall clock from whenever it opened).
  host::Rect lit;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (lit.height < 480 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const Screen screen = window_test::GrabScreen();
    ASSERT_GT(screen.width, 0) << "xwd (package x11-apps) failed";
    lit = window_test::Lit(screen);
  }
  kill(windowed, SIGINT);  // Ctrl-Break: the run need not go on
  EXPECT_EQ(e2e::WaitForExit(windowed), 255) << std::ifstream(out.string() + ".err").rdbuf();
  // 656x414 dots as 4:3 of the 640x400 display: 634x480 in the 640x480 window, centred.
  EXPECT_EQ(lit.width, 634);
  EXPECT_EQ(lit.height, 480);
  EXPECT_EQ(lit.x, (1024 - 640) / 2 + 3);
}

// A tap as short as a host can make (press and release in one burst of events) still reaches
// the intro, which reads port 60h only every few frames: every time, whenever it falls.
TEST(WindowedProgram, AnInstantEscEndsTheIntroEveryTime) {
  window_test::Xvfb xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << "Xvfb (package xvfb) did not start";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const test_support::TempFolder folder;
  for (int run = 0; run < 8; ++run) {
    const pid_t windowed =
        e2e::StartProgram(RUVADORU_BINARY, {"--scale", "1"}, folder.path() / "out");
    ASSERT_TRUE(window_test::Shell(
        "timeout 20 xdotool search --sync --name '^ruvadoru - running$' windowfocus --sync "
        ">/dev/null"));
    // Into the picture, then a moment that falls elsewhere between the intro's reads each run.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (window_test::Lit(window_test::GrabScreen()).height != 480 &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + 23 * run));
    ASSERT_TRUE(window_test::Shell("xdotool key --delay 0 Escape"));
    const bool ended = window_test::Shell(
        "timeout 10 xdotool search --sync --name '^ruvadoru - closing screen$' >/dev/null");
    if (!ended) kill(windowed, SIGTERM);
    EXPECT_TRUE(ended) << "run " << run << ": the Esc was lost";
    EXPECT_EQ(e2e::WaitForExit(windowed), ended ? 0 : 143) << "run " << run;
  }
}

// Ctrl+C after the intro's end only ends the closing screen: the intro's exit code stands.
TEST(WindowedProgram, CtrlCOnTheClosingScreenKeepsTheIntrosCode) {
  window_test::Xvfb xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << "Xvfb (package xvfb) did not start";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const fs::path out = fs::temp_directory_path() / ("ruvadoru-ctrl-c-" + std::to_string(getpid()));
  const pid_t windowed =
      e2e::StartProgram(RUVADORU_BINARY, {"--scale", "1", "--keys", "esc@1"}, out);
  // The window's title says when the closing screen stands.
  const bool closing = window_test::Shell(
      "timeout 20 xdotool search --sync --name 'ruvadoru - closing screen' >/dev/null");
  kill(windowed, SIGINT);
  EXPECT_TRUE(closing) << "no closing screen came";
  EXPECT_EQ(e2e::WaitForExit(windowed), 0);
  fs::remove(out);
}

// The timing log is one of the host's outputs: a failure is said, with exit code 73.
TEST(WindowedProgram, ATimingLogThatCannotBeWrittenIsSaid) {
  window_test::Xvfb xvfb(1024, 768);
  ASSERT_TRUE(xvfb.running()) << "Xvfb (package xvfb) did not start";
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const fs::path dir = fs::temp_directory_path() / ("ruvadoru-log-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const struct {
    std::string log, says;
  } cases[] = {
      {"/dev/full", "ruvadoru: cannot write /dev/full: No space left on device\n"},
      {(dir / "missing/t.log").string(), "ruvadoru: cannot write " +
                                             (dir / "missing/t.log").string() +
                                             ": No such file or directory\n"},
  };
  for (const auto& c : cases) {
    const pid_t windowed = e2e::StartProgram(
        RUVADORU_BINARY, {"--scale", "1", "--keys", "esc@1", "--timing-log", c.log}, dir / "out",
        dir / "err");
    EXPECT_EQ(e2e::WaitForExit(windowed), 73) << c.log;
    std::ifstream err(dir / "err");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(err), {}), c.says);
  }
  fs::remove_all(dir);
}

}  // namespace
