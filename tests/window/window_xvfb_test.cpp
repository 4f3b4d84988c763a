// The real window on an X server of its own: what it shows, grabbed from the X screen and compared
// with the frames the machine fed it, and what its keys and its close button do to the machine.

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "host/look/geometry.h"
#include "host/look/look.h"
#include "host/window/window_front_end.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "tests/support/test_pc.h"
#include "tests/support/x_screen.h"

namespace {

using host::Rect;
using host::Size;
using window_test::Lit;
using window_test::Near;
using window_test::Screen;

constexpr Size kScreenSize = {1600, 1200};

host::WindowOptions Titled(const std::string& title) {
  host::WindowOptions options;
  options.scale = 1;
  options.title = title;
  return options;
}

test_support::PcSetup WithClosingScreen(pc::Ticks closing_screen) {
  test_support::PcSetup setup;
  setup.core.closing_screen = closing_screen;
  return setup;
}

// A PC whose frames go to a window front end, the last one kept; the test's program runs on it.
struct WindowedMachine : host::FrontEnd {
  explicit WindowedMachine(host::WindowOptions options, pc::Ticks closing_screen = 0)
      : pc(WithClosingScreen(closing_screen)), machine(pc.machine) {
    options.audio = false;
    std::string error;
    front_end = host::MakeWindowFrontEnd(options, error);
    EXPECT_TRUE(front_end) << error;
  }
  host::RunResult Run(const std::function<void()>& program) {
    return pc.assembly().Run(*this, program);
  }
  void OnFrame(host::RunControl& run, const pc::Frame& frame) override {
    last_frame = frame;
    ++frames;
    if (front_end) front_end->OnFrame(run, frame);
  }
  void OnProgramEnd(host::RunControl& run) override {
    program_ended_at_frame = frames;
    if (front_end) front_end->OnProgramEnd(run);
  }

  test_support::TestPc pc;
  pc::Machine& machine;
  std::unique_ptr<host::FrontEnd> front_end;
  pc::Frame last_frame;
  int frames = 0;
  int program_ended_at_frame = 0;
};

// As the intro's bars do: wait for the retrace, then on every scan line a new entry 0 in the
// blanking, here in bands of 16 lines, never black.
void DrawBarsFrame(pc::Machine& m) {
  while (m.In(0x3da) & 0x08) {
  }
  while (!(m.In(0x3da) & 0x08)) {
  }
  m.DisableInterrupts();
  for (int line = 0; line < 400; ++line) {
    const auto band = static_cast<std::uint8_t>(line / 16);
    m.Out(0x3c8, 0);
    m.Out(0x3c9, static_cast<std::uint8_t>(10 + band * 2));
    m.Out(0x3c9, static_cast<std::uint8_t>(band % 2 ? 50 : 20));
    while (m.In(0x3da) & 0x01) {
    }
    while (!(m.In(0x3da) & 0x01)) {
    }
    m.Out(0x3c9, static_cast<std::uint8_t>(63 - band * 2));
  }
  m.EnableInterrupts();
}

// Fills the 80x25 text screen with the alphabet from `first` in one attribute.
void FillTextScreen(pc::Machine& m, std::uint8_t attribute, char first) {
  for (std::uint16_t cell = 0; cell < 80 * 25; ++cell)
    m.WriteWord({static_cast<std::uint16_t>(cell * 2), 0xb800},
                static_cast<std::uint16_t>(attribute << 8 | (first + cell % 26)));
}

// Blocks of 20×25 pixels in the default palette's bright hues; every fifth block is colour 0,
// where the bars show through.
void PaintBlocks(pc::Machine& m) {
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) {
      const int block = x / 20 + y / 25 * 16;
      const auto colour = static_cast<std::uint8_t>((x / 20 + y / 25) % 5 ? 32 + block % 64 : 0);
      m.WriteByte({static_cast<std::uint16_t>(y * 320 + x), 0xa000}, colour);
    }
}

// Every screen pixel of `picture` whose frame dot lies inside an area of one colour (so that no
// scaling may mix it) shows that colour.
void ExpectShows(const Screen& screen, Rect picture, const pc::Frame& frame) {
  int compared = 0, samples = 0, wrong = 0;
  for (int sy = picture.y; sy < picture.y + picture.height; sy += 3) {
    for (int sx = picture.x; sx < picture.x + picture.width; sx += 3) {
      ++samples;
      const int fx = static_cast<int>((sx - picture.x + 0.5) * frame.width / picture.width);
      const int fy = static_cast<int>((sy - picture.y + 0.5) * frame.height / picture.height);
      const std::uint32_t colour = frame.at(fx, fy);
      bool uniform = true;
      for (int dy = -1; dy <= 1 && uniform; ++dy)
        for (int dx = -1; dx <= 1 && uniform; ++dx) {
          const int x = std::clamp(fx + dx, 0, frame.width - 1);
          const int y = std::clamp(fy + dy, 0, frame.height - 1);
          uniform = frame.at(x, y) == colour;
        }
      if (!uniform) continue;
      ++compared;
      if (!Near(screen.at(sx, sy), colour) && ++wrong <= 5)
        ADD_FAILURE() << "screen (" << sx << "," << sy << ") shows " << std::hex
                      << screen.at(sx, sy) << ", frame (" << std::dec << fx << "," << fy << ") is "
                      << std::hex << colour;
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(compared, samples / 3) << "too few areas of one colour to compare";
}

// Waits out one frame of the VGA: the end of the next vertical retrace.
void WaitFrame(pc::Machine& m) {
  while (!(m.In(0x3da) & 0x08)) {
  }
  while (m.In(0x3da) & 0x08) {
  }
}

// The pixels of the window's picture (at `at`) that differ from `frame` as the look presents it
// whole; the first few are reported when `report`.
int WrongPixels(const Screen& screen, Rect at, const pc::Frame& frame, host::Look look,
                bool report) {
  const std::vector<std::uint32_t> whole =
      host::RenderPicture(frame, {at.width, at.height}, look, false);
  int wrong = 0;
  for (int y = 0; y < at.height; ++y)
    for (int x = 0; x < at.width; ++x) {
      const std::uint32_t drawn = whole[static_cast<std::size_t>(y) * at.width + x] & 0xffffff;
      if (screen.at(at.x + x, at.y + y) != drawn && ++wrong <= 3 && report)
        ADD_FAILURE() << host::NameOf(look) << " (" << x << "," << y << ") shows " << std::hex
                      << screen.at(at.x + x, at.y + y) << ", drawn whole " << drawn;
    }
  return wrong;
}

// The screen once the window's picture (`picture` in size) shows the machine's last frame: a
// frame that completes too late on a busy machine is not shown, so the screen may still be an
// earlier one; frames go on until it is not, or 20 s have passed. `shown` is that frame.
Screen GrabOnceShown(WindowedMachine& w, host::Look look, Size picture, pc::Frame& shown) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    shown = w.last_frame;
    Screen screen = window_test::GrabScreen();
    const Rect lit = Lit(screen);
    if (screen.width == 0 || std::chrono::steady_clock::now() > deadline ||
        (lit.width == picture.width && lit.height == picture.height &&
         WrongPixels(screen, lit, shown, look, false) == 0))
      return screen;
    WaitFrame(w.machine);
  }
}

struct ShowCase {
  const char* name;
  int scale;
  host::Look look;
  bool integer_scale;
  Size window;
};

class ShowsModeThirteen : public testing::TestWithParam<ShowCase> {};

TEST_P(ShowsModeThirteen, WithItsColoursAndBarsInFourByThree) {
  const ShowCase& c = GetParam();
  host::WindowOptions options;
  options.scale = c.scale;
  options.look = c.look;
  options.integer_scale = c.integer_scale;
  WindowedMachine w(options);
  ASSERT_TRUE(w.front_end);
  Screen screen;
  pc::Frame shown;
  w.Run([&] {
    w.machine.bios().SetMode(0x13);
    PaintBlocks(w.machine);
    for (int i = 0; i < 20; ++i) DrawBarsFrame(w.machine);
    shown = w.last_frame;  // the same picture every frame: the one on screen
    screen = window_test::GrabScreen();
    DrawBarsFrame(w.machine);
  });
  ASSERT_EQ(shown.width, 640);
  ASSERT_GT(screen.width, 0) << "xwd failed";
  const Rect expected = host::PictureRect({640, 400}, {640, 400}, c.window, c.integer_scale);
  const Rect lit = Lit(screen);
  EXPECT_EQ(lit.width, expected.width);
  EXPECT_EQ(lit.height, expected.height);
  ExpectShows(screen, lit, shown);
  EXPECT_EQ(shown.pixels, w.last_frame.pixels) << "the pattern is meant to stay the same";
}

INSTANTIATE_TEST_SUITE_P(
    Window, ShowsModeThirteen,
    testing::Values(ShowCase{"smooth_1x", 1, host::Look::kSmooth, false, {640, 480}},
                    ShowCase{"sharp_2x", 2, host::Look::kSharp, false, {1280, 960}},
                    ShowCase{"integer_2x", 2, host::Look::kSmooth, true, {1280, 960}}),
    [](const testing::TestParamInfo<ShowCase>& param) { return std::string(param.param.name); });

TEST(Window, ShowsTheTextScreenInTheSameFourByThreeArea) {
  WindowedMachine w(Titled("ruvadoru text"));
  ASSERT_TRUE(w.front_end);
  Screen screen;
  pc::Frame shown;
  w.Run([&] {
    // White on blue, so that the whole screen is lit.
    FillTextScreen(w.machine, 0x1f, 'A');
    for (int i = 0; i < 10; ++i) DrawBarsFrame(w.machine);
    // The cursor blinks: the screen must show the very frame compared.
    screen = GrabOnceShown(w, host::WindowOptions{}.look, {640, 480}, shown);
  });
  ASSERT_EQ(shown.width, 720);
  ASSERT_GT(screen.width, 0) << "xwd failed";
  const Rect lit = Lit(screen);
  EXPECT_EQ(lit.width, 640);
  EXPECT_EQ(lit.height, 480);
  ExpectShows(screen, lit, shown);
}

// Only the rows that changed are drawn and sent to the display, frame after frame: after text,
// a mode set, flashes and moving bars, the screen shows what drawing the last frame whole gives.
TEST(Window, ChangedRowsOnlyStillShowTheWholePicture) {
  for (const host::Look look : {host::Look::kSmooth, host::Look::kCrt}) {
    host::WindowOptions options = Titled(std::string("ruvadoru rows ") + host::NameOf(look));
    options.scale = 2;
    options.look = look;
    WindowedMachine w(options);
    ASSERT_TRUE(w.front_end);
    Screen screen;
    pc::Frame shown;
    w.Run([&] {
      FillTextScreen(w.machine, 0x1e, 'a');
      for (int i = 0; i < 5; ++i) DrawBarsFrame(w.machine);
      w.machine.bios().SetMode(0x13);
      PaintBlocks(w.machine);
      for (int i = 0; i < 12; ++i) {
        // A flash of entry 32 on every third frame, and the bars.
        w.machine.Out(0x3c8, 32);
        for (int c = 0; c < 3; ++c) w.machine.Out(0x3c9, i % 3 ? 20 : 63);
        DrawBarsFrame(w.machine);
      }
      // Then the same picture, entry 0 a plain colour, until it is shown.
      w.machine.Out(0x3c8, 0);
      for (const std::uint8_t c : {40, 10, 30}) w.machine.Out(0x3c9, c);
      for (int i = 0; i < 15; ++i) WaitFrame(w.machine);
      screen = GrabOnceShown(w, look, {1280, 960}, shown);
    });
    ASSERT_GT(screen.width, 0) << "xwd failed";
    const Rect lit = Lit(screen);
    ASSERT_EQ(lit.width, 1280);
    ASSERT_EQ(lit.height, 960);
    EXPECT_EQ(WrongPixels(screen, lit, shown, look, true), 0) << host::NameOf(look);
  }
}

double Linear(std::uint32_t c, int shift) {
  const double v = (c >> shift & 0xff) / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// A VGA monitor: mode 13h's 400 scan lines show as fine lines, 2.4 screen rows apart in a 2x
// window, and a flat area keeps its colour in linear light.
TEST(Window, TheCrtLookShowsFourHundredScanLinesAndKeepsAFlatColour) {
  host::WindowOptions options = Titled("ruvadoru crt");
  options.scale = 2;
  options.look = host::Look::kCrt;
  WindowedMachine w(options);
  ASSERT_TRUE(w.front_end);
  Screen screen;
  pc::Frame shown;
  w.Run([&] {
    w.machine.bios().SetMode(0x13);
    w.machine.Out(0x3c8, 0);
    for (const std::uint8_t c : {24, 20, 14}) w.machine.Out(0x3c9, c);  // a dim brown
    for (int i = 0; i < 10; ++i) DrawBarsFrame(w.machine);
    w.machine.Out(0x3c8, 0);
    for (const std::uint8_t c : {24, 20, 14}) w.machine.Out(0x3c9, c);
    for (int i = 0; i < 15; ++i) WaitFrame(w.machine);
    screen = GrabOnceShown(w, host::Look::kCrt, {1280, 960}, shown);
  });
  ASSERT_GT(screen.width, 0) << "xwd failed";
  const std::uint32_t colour = shown.at(320, 200);
  for (const std::uint32_t p : shown.pixels)
    ASSERT_EQ(p, colour) << "the frame is meant to be flat";
  const Rect lit = Lit(screen);
  ASSERT_EQ(lit.width, 1280);
  ASSERT_EQ(lit.height, 960);

  // Each row's light, averaged across the middle; then the strength of each period down it.
  const int rows = 480, top = lit.y + 240, left = lit.x + 340;
  std::vector<double> profile(rows);
  double sum[3] = {};
  for (int y = 0; y < rows; ++y)
    for (int x = 0; x < 600; ++x) {
      const std::uint32_t c = screen.at(left + x, top + y);
      for (int g = 0; g < 3; ++g) {
        const double l = Linear(c, 16 - 8 * g);
        sum[g] += l;
        profile[y] += l;
      }
    }
  auto strength = [&](double period) {
    double re = 0, im = 0;
    for (int y = 0; y < rows; ++y) {
      re += profile[y] * std::cos(2 * M_PI * y / period);
      im += profile[y] * std::sin(2 * M_PI * y / period);
    }
    return std::hypot(re, im);
  };
  double strongest = 0, at = 0;
  for (double period = 2.05; period < 40; period *= 1.01)
    if (strength(period) > strongest) strongest = strength(period), at = period;
  EXPECT_NEAR(at, 960.0 / 400, 0.05) << "the lines' period in screen rows";
  EXPECT_GT(strongest, 20 * strength(7.3)) << "lines stand out";
  // 480 rows are 200 lines, 600 columns 200 stripes of the grille.
  for (int g = 0; g < 3; ++g) {
    const double want = Linear(colour, 16 - 8 * g);
    EXPECT_NEAR(sum[g] / (rows * 600), want, 0.04 * want) << "gun " << g;
  }
}

// Gives the window the keyboard, as clicking on it would.
void Focus(const std::string& title) {
  ASSERT_TRUE(window_test::Shell("xdotool search --sync --name '^" + title +
                                 " - ' windowfocus --sync >/dev/null"))
      << "xdotool (package xdotool) could not focus the window";
}

TEST(Window, KeysArriveOnPort60hOneKeyAFrameAndFillTheBiosBuffer) {
  WindowedMachine w(Titled("ruvadoru keys"));
  ASSERT_TRUE(w.front_end);
  std::vector<std::uint8_t> seen;
  w.Run([&] {
    Focus("ruvadoru keys");
    // Press and release both keys at once: all four events reach the window together.
    ASSERT_TRUE(window_test::Shell("xdotool key --delay 0 a Escape"));
    std::uint8_t last = w.machine.In(0x60);
    for (int frame = 0; frame < 140 && seen.size() < 4; ++frame) {
      DrawBarsFrame(w.machine);
      const std::uint8_t code = w.machine.In(0x60);  // polled once a frame, as the intro does
      if (code != last) seen.push_back(last = code);
    }
  });
  EXPECT_EQ(seen, (std::vector<std::uint8_t>{0x1e, 0x9e, 0x01, 0x81}));
  const pc::Memory& memory = w.machine.memory();
  const std::uint16_t head = memory.Read16(pc::bios_data::kKeyboardHead);
  ASSERT_EQ(memory.Read16(pc::bios_data::kKeyboardTail), head + 4) << "two keys typed";
  EXPECT_EQ(memory.Read16(0x400 + head), 0x1e00 | 'a');
  EXPECT_EQ(memory.Read16(0x400 + head + 2) >> 8, 0x01);
}

TEST(Window, CtrlPauseIsCtrlBreakForDos) {
  WindowedMachine w(Titled("ruvadoru break"));
  ASSERT_TRUE(w.front_end);
  int breaks = 0;
  w.machine.SetVector(0x23, [&](pc::Registers&) { ++breaks; });
  w.Run([&] {
    Focus("ruvadoru break");
    ASSERT_TRUE(window_test::Shell("xdotool key --delay 0 ctrl+Pause"));
    for (int frame = 0; frame < 140 && breaks == 0; ++frame) DrawBarsFrame(w.machine);
  });
  EXPECT_EQ(breaks, 1);
}

// Without a window manager the X server cannot show fullscreen, so only the window's own state
// is checked here.
TEST(Window, AltEnterTogglesFullscreenAndTheEnterStaysWithTheWindow) {
  WindowedMachine w(Titled("ruvadoru fullscreen"));
  ASSERT_TRUE(w.front_end);
  std::vector<std::uint8_t> seen;
  std::vector<bool> fullscreen;
  auto toggle = [&] {
    ASSERT_TRUE(window_test::Shell("xdotool key --delay 0 alt+Return"));
    for (int frame = 0; frame < 20; ++frame) {
      DrawBarsFrame(w.machine);
      const std::uint8_t code = w.machine.In(0x60);
      if (seen.empty() || seen.back() != code) seen.push_back(code);
    }
    SDL_Window* window = SDL_GetKeyboardFocus();
    ASSERT_TRUE(window);
    // Without a window manager the window is made screen-sized by hand, not flagged fullscreen.
    SDL_Rect screen{};
    ASSERT_EQ(SDL_GetDisplayBounds(0, &screen), 0);
    int width = 0, height = 0;
    SDL_GetWindowSize(window, &width, &height);
    fullscreen.push_back(width == screen.w && height == screen.h);
  };
  w.Run([&] {
    Focus("ruvadoru fullscreen");
    toggle();
    toggle();
  });
  EXPECT_EQ(fullscreen, (std::vector<bool>{true, false}));
  for (std::uint8_t code : seen) EXPECT_NE(code & 0x7f, 0x1c) << "Enter reached the machine";
  EXPECT_NE(std::find(seen.begin(), seen.end(), 0x38), seen.end()) << "Alt is the machine's too";
}

TEST(Window, ClosingTheWindowPowersTheMachineOffAtOnce) {
  WindowedMachine w(Titled("ruvadoru close"));
  ASSERT_TRUE(w.front_end);
  int frames_after_close = -1;
  const int code = w.Run([&] {
                      for (int frame = 0; frame < 3; ++frame) DrawBarsFrame(w.machine);
                      SDL_Event quit{};
                      quit.type = SDL_QUIT;  // what SDL makes of the window manager's close
                      SDL_PushEvent(&quit);
                      for (frames_after_close = 0; frames_after_close < 100; ++frames_after_close)
                        DrawBarsFrame(w.machine);
                    }).exit_code;
  EXPECT_EQ(code, host::kExitWindowClosed);
  EXPECT_TRUE(w.machine.powered_off());
  EXPECT_EQ(w.machine.power_off_reason(), "window closed");
  EXPECT_LE(frames_after_close, 1);
}

TEST(Window, TheClockFollowsTheWallClockAndTheLastScreenStaysTwoSeconds) {
  WindowedMachine w(Titled("ruvadoru after exit"), host::kClosingScreen);
  ASSERT_TRUE(w.front_end);
  const auto wall_start = std::chrono::steady_clock::now();
  const host::RunResult result = w.Run([&] {
    while (w.machine.now() < pc::kTicksPerSecond) DrawBarsFrame(w.machine);
  });
  const double wall_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const double virtual_s = pc::ToSeconds(w.machine.now());
  EXPECT_GE(result.stopped_at - result.ended_at, host::kClosingScreen);
  EXPECT_GE(w.frames - w.program_ended_at_frame, 135) << "frames keep coming while it stays";
  // Paced: no faster than the machine's own time (a headless run does these 3 s in a blink).
  EXPECT_GE(wall_s, virtual_s - 0.05);
}

TEST(Window, AKeyEndsTheLastScreenEarly) {
  WindowedMachine w(Titled("ruvadoru key after exit"), host::kClosingScreen);
  ASSERT_TRUE(w.front_end);
  const host::RunResult result = w.Run([&] {
    DrawBarsFrame(w.machine);
    Focus("ruvadoru key after exit");
    // Typed as the program ends, so that the window sees it in the closing screen: a key typed
    // later by a process of its own could come after the 2 s on a busy machine.
    ASSERT_TRUE(window_test::Shell("xdotool key space"));
  });
  // And with it the run: no clock runs on behind a closing screen that is gone.
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.powered_off);
  EXPECT_LT(pc::ToSeconds(result.stopped_at - result.ended_at), 1.5);
}

class XvfbEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<window_test::Xvfb>(kScreenSize.width, kScreenSize.height);
    ASSERT_TRUE(server_->running()) << "Xvfb (package xvfb) did not start";
  }
  void TearDown() override { server_.reset(); }

 private:
  std::unique_ptr<window_test::Xvfb> server_;
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  testing::AddGlobalTestEnvironment(new XvfbEnvironment);
  return RUN_ALL_TESTS();
}
