// The program as a desktop starts it, on an X server of the test's own without a window manager:
// the desktop entry's command with standard output going nowhere, the title, a --scale too large
// for the screen, and Alt+Enter there and back.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/temp_folder.h"
#include "tests/support/x_screen.h"
#include "tests/window/x_cursor.h"

namespace host {
void PrintTo(const Rect& r, std::ostream* out) {
  *out << r.width << "x" << r.height << "+" << r.x << "+" << r.y;
}
}  // namespace host

namespace {

namespace fs = std::filesystem;
using window_test::Screen;
using window_test::Shell;

// The arguments of the desktop entry's Exec line, without the program.
std::vector<std::string> DesktopEntryArguments() {
  std::ifstream entry(RUVADORU_DESKTOP_ENTRY);
  std::string line;
  while (std::getline(entry, line))
    if (line.starts_with("Exec=")) {
      std::istringstream words(line.substr(5));
      std::vector<std::string> args;
      for (std::string word; words >> word;) args.push_back(word);
      EXPECT_EQ(args.at(0), "ruvadoru");
      return {args.begin() + 1, args.end()};
    }
  ADD_FAILURE() << "no Exec line in " << RUVADORU_DESKTOP_ENTRY;
  return {};
}

class Desktop : public ::testing::Test {
 protected:
  Desktop() : xvfb_(1024, 768) { setenv("SDL_AUDIODRIVER", "dummy", 1); }

  // Starts the program with standard output going nowhere, as a desktop's launcher may have it,
  // and waits until its window is there.
  pid_t Start(std::vector<std::string> args) {
    const pid_t pid = e2e::StartProgram(RUVADORU_BINARY, args, "/dev/null", dir_ / "err");
    EXPECT_TRUE(WaitForTitle("ruvadoru - running"));
    return pid;
  }
  static bool WaitForTitle(const std::string& title) {
    return window_test::WaitForWindow("^" + title + "$");
  }
  std::string Err() const {
    std::ifstream in(dir_ / "err");
    return {std::istreambuf_iterator<char>(in), {}};
  }

  // The screen once `shows` holds for it, or after 20 s as it then is: the machine may be busy,
  // and the window takes its time.
  template <typename Shows>
  static Screen GrabOnce(Shows shows) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
      Screen screen = window_test::GrabScreen();
      if (screen.width == 0 || shows(screen) || std::chrono::steady_clock::now() > deadline)
        return screen;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  static host::Rect LitOnceSettled(const host::Rect& expected) {
    return window_test::Lit(GrabOnce([&](const Screen& s) { return Lit(s) == expected; }));
  }

  window_test::Xvfb xvfb_;
  test_support::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
};

// Lit pixels in a band of the picture's first text row, between two fractions of its width: the
// 80 columns of the text mode, 16 of its 400 lines a row.
int LitInFirstRow(const Screen& screen, const host::Rect& picture, double from, double to) {
  int lit = 0;
  for (int y = picture.y; y < picture.y + picture.height * 16 / 400; ++y)
    for (int x = picture.x + static_cast<int>(picture.width * from);
         x < picture.x + static_cast<int>(picture.width * to); ++x)
      lit += screen.at(x, y) != 0;
  return lit;
}

// The sync notice (37 columns) in the start-up, the closing line (61 columns) on the closing
// screen: with the desktop entry's arguments both are on the screen although standard output is
// /dev/null; without them /dev/null is DOS's NUL and the closing screen stays empty.
TEST_F(Desktop, TheEntrysCommandShowsTheTextsWithStandardOutputGoingNowhere) {
  ASSERT_TRUE(xvfb_.running()) << "Xvfb (package xvfb) did not start";
  const host::Rect window{192, 144, 640, 480};  // centred; the text mode fills its 4:3
  for (const bool as_the_entry : {true, false}) {
    SCOPED_TRACE(as_the_entry ? "the desktop entry's command" : "ruvadoru alone");
    std::vector<std::string> args = {"--scale", "1", "--sharp", "--keys", "esc@3"};
    if (as_the_entry)
      for (const std::string& a : DesktopEntryArguments()) args.push_back(a);
    const pid_t pid = Start(args);
    // Not the first column: the cursor.
    auto notice = [&](const Screen& s) { return LitInFirstRow(s, window, 2.0 / 80, 36.0 / 80); };
    auto line = [&](const Screen& s) { return LitInFirstRow(s, window, 2.0 / 80, 60.0 / 80); };
    if (as_the_entry) {
      // The notice stays for the half second of the sync, at least as long on the wall clock
      // (the window never runs ahead of it): grabs one after the other see it.
      EXPECT_GT(notice(GrabOnce([&](const Screen& s) { return notice(s) > 500; })), 500)
          << "no sync notice";
    }
    ASSERT_TRUE(WaitForTitle("ruvadoru - closing screen"));
    // The title changes before the closing screen's first frame is shown.
    const Screen closing =
        GrabOnce([&](const Screen& s) { return as_the_entry ? line(s) > 500 : line(s) == 0; });
    EXPECT_EQ(e2e::WaitForExit(pid), 0) << Err();
    ASSERT_GT(closing.width, 0) << "xwd (package x11-apps) failed";
    const int closing_line = line(closing);
    if (as_the_entry) {
      EXPECT_GT(closing_line, 500) << "no closing line";
    } else {
      EXPECT_EQ(closing_line, 0);
    }
  }
}

TEST_F(Desktop, TheTitleSaysWhetherTheProgramRunsOrItsClosingScreenStays) {
  ASSERT_TRUE(xvfb_.running());
  const pid_t pid = Start({"--keys", "esc@2"});
  // The window carries its icon for the task bar (xprop draws _NET_WM_ICON's pixels).
  const fs::path icon = dir_ / "icon";
  ASSERT_TRUE(
      Shell("xprop -id $(xdotool search --name '^ruvadoru') _NET_WM_ICON > " + icon.string()))
      << "xprop (package x11-utils)";
  std::ifstream in(icon);
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(text.rfind("_NET_WM_ICON(CARDINAL) = \tIcon (64 x 64):\n", 0), 0u)
      << text.substr(0, 80);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1 + 64 + 2);  // and a blank line
  EXPECT_TRUE(WaitForTitle("ruvadoru - closing screen"));
  EXPECT_EQ(e2e::WaitForExit(pid), 0) << Err();
}

TEST_F(Desktop, AScaleLargerThanTheScreenIsClampedWithOneLine) {
  ASSERT_TRUE(xvfb_.running());
  const pid_t pid = Start({"--scale", "4", "--keys", "esc@4"});
  const host::Rect lit = LitOnceSettled({192, 144, 640, 480});  // the picture in mode 13h
  EXPECT_EQ(e2e::WaitForExit(pid), 0);
  EXPECT_EQ(Err(),
            "ruvadoru: --scale 4 (2560x1920) is larger than the screen's 1024x768; the window "
            "opens at 640x480\n");
  EXPECT_EQ(lit, (host::Rect{192, 144, 640, 480}));
}

// No window manager restores the window's size after fullscreen: the program does, so that the
// picture is whole again, where it was.
TEST_F(Desktop, AltEnterWithoutAWindowManagerGoesThereAndBackWhole) {
  ASSERT_TRUE(xvfb_.running());
  const pid_t pid = Start({"--scale", "1", "--keys", "esc@6"});
  ASSERT_TRUE(Shell("xdotool search --name '^ruvadoru - running$' windowfocus --sync"));
  const host::Rect windowed{192, 144, 640, 480}, screen{0, 0, 1024, 768};  // both 4:3
  EXPECT_EQ(LitOnceSettled(windowed), windowed);
  ASSERT_TRUE(Shell("xdotool mousemove 512 384"));  // over the picture either way
  EXPECT_TRUE(window_test::CursorShows());
  ASSERT_TRUE(Shell("xdotool key --delay 0 alt+Return"));
  EXPECT_EQ(LitOnceSettled(screen), screen);
  EXPECT_FALSE(window_test::CursorShows()) << "the mouse cursor stays in fullscreen";
  ASSERT_TRUE(Shell("xdotool key --delay 0 alt+Return"));
  EXPECT_EQ(LitOnceSettled(windowed), windowed);
  EXPECT_TRUE(window_test::CursorShows());
  EXPECT_EQ(e2e::WaitForExit(pid), 0) << Err();
}

}  // namespace
