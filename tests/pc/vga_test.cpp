#include "pc/vga.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"

namespace pc {
namespace {

constexpr std::uint32_t Rgb32(int r, int g, int b) {
  return ToRgb32(
      {static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)});
}

// A machine in mode 13h that keeps every completed frame.
struct GraphicsMachine : ::testing::Test {
  GraphicsMachine() {
    machine.vga().SetFrameSink([this](const Frame& f) { frames.push_back(f); });
    machine.bios().SetMode(0x13);
    origin = machine.now();
  }
  const CrtTiming& timing() { return machine.vga().timing(); }
  Ticks LineStart(int line) { return origin + line * timing().line_ticks(); }
  void RunUntil(Ticks t) {
    while (machine.now() < t) machine.Charge(std::min<Ticks>(t - machine.now(), kDot25MHz * 800));
  }

  Machine machine;
  Ticks origin = 0;
  std::vector<Frame> frames;
};

// In both modes: 400 of 449 lines displayed, 640 of 800 dots (mode 13h) or 720 of 900 (text).
TEST(VgaStatus, StatusBitsFollowTheBeamDotForDot) {
  for (const auto& [mode, dots, displayed] : {std::tuple{0x13, 800, 640}, {0x03, 900, 720}}) {
    Machine machine;
    machine.bios().SetMode(static_cast<std::uint8_t>(mode));
    Vga& vga = machine.vga();
    const Ticks origin = machine.now(), dot = vga.timing().dot;
    const auto at = [&](int line, int d) { return origin + (Ticks{line} * dots + d) * dot; };
    int rises = 0, retrace_lines = 0;
    bool was_blank = true;
    for (int line = 0; line < 449; ++line) {
      bool retrace_seen = false;
      for (int d = 0; d < dots; ++d) {
        // As a read finds it, the beam stepping on from the read before, and from scratch.
        const std::uint8_t s = vga.ReadInputStatus1(at(line, d));
        ASSERT_EQ(vga.StatusAt(at(line, d)), s) << mode << " line " << line << " dot " << d;
        const bool blank = s & Vga::kStatusDisplayDisabled;
        EXPECT_EQ(blank, line >= 400 || d >= displayed) << mode << " line " << line << " dot " << d;
        if (blank && !was_blank) ++rises;
        was_blank = blank;
        if (s & Vga::kStatusVerticalRetrace) retrace_seen = true;
      }
      if (retrace_seen) {
        EXPECT_TRUE(line == 412 || line == 413) << line;
        ++retrace_lines;
      }
    }
    EXPECT_EQ(rises, 400);  // 399 horizontal intervals and the vertical one
    EXPECT_EQ(retrace_lines, 2);
    // The next frame begins exactly 449 lines later; a read back in time finds the beam there.
    EXPECT_NE(vga.ReadInputStatus1(at(449, 0) - 1) & Vga::kStatusDisplayDisabled, 0);
    EXPECT_EQ(vga.ReadInputStatus1(at(449, 0)) & Vga::kStatusDisplayDisabled, 0);
    EXPECT_EQ(vga.ReadInputStatus1(at(412, 5)),
              Vga::kStatusDisplayDisabled | Vga::kStatusVerticalRetrace);
    EXPECT_EQ(vga.ReadInputStatus1(at(7, 5)), 0);
  }
}

// A new write index drops the components written so far.
TEST_F(GraphicsMachine, DacWriteIndexStartsTheComponentsOver) {
  machine.Out(Vga::kDacWriteIndex, 9);
  machine.Out(Vga::kDacData, 40);
  machine.Out(Vga::kDacData, 41);
  machine.Out(Vga::kDacWriteIndex, 9);
  for (int v : {4, 5, 6}) machine.Out(Vga::kDacData, static_cast<std::uint8_t>(v));
  EXPECT_EQ(machine.vga().dac(9), (Rgb{4, 5, 6}));
  machine.Out(Vga::kDacData, 7);
  EXPECT_EQ(machine.vga().dac(10), DefaultGraphicsPalette()[10]);
}

// Each component widened to 8 bits as v << 2 | v >> 4, the three at once, and back.
TEST(VgaDac, EntriesWidenEachComponentAndComeBack) {
  for (int v = 0; v < 64; ++v) {
    const auto c = static_cast<std::uint8_t>(v);
    const std::uint32_t wide = static_cast<std::uint32_t>(v << 2 | v >> 4);
    const auto other = static_cast<std::uint8_t>(63 - v);
    EXPECT_EQ(ToRgb32({c, other, c}), wide << 16 | (255 - wide) << 8 | wide) << v;
    EXPECT_EQ(FromRgb32(ToRgb32({c, other, c})), (Rgb{c, other, c})) << v;
  }
  EXPECT_EQ(ToRgb32({64 + 10, 128 + 20, 192 + 30}), ToRgb32({10, 20, 30}));  // 6 bits kept
}

TEST_F(GraphicsMachine, DacTakesRedGreenBlueAndMovesOn) {
  machine.Out(Vga::kDacWriteIndex, 5);
  machine.Out(Vga::kDacData, 10);
  machine.Out(Vga::kDacData, 20);
  EXPECT_NE(machine.vga().dac(5), (Rgb{10, 20, 0}));  // not yet: blue is missing
  machine.Out(Vga::kDacData, 0xff);                   // the top bits are ignored
  EXPECT_EQ(machine.vga().dac(5), (Rgb{10, 20, 63}));
  for (int v : {1, 2, 3}) machine.Out(Vga::kDacData, static_cast<std::uint8_t>(v));
  EXPECT_EQ(machine.vga().dac(6), (Rgb{1, 2, 3}));
  // Reading back through the read index.
  machine.Out(Vga::kDacReadIndex, 5);
  EXPECT_EQ(machine.In(Vga::kDacData), 10);
  EXPECT_EQ(machine.In(Vga::kDacData), 20);
  EXPECT_EQ(machine.In(Vga::kDacData), 63);
  EXPECT_EQ(machine.In(Vga::kDacData), 1);
}

TEST_F(GraphicsMachine, ModeSetLoadsTheDefaultPaletteAndClearsMemory) {
  EXPECT_EQ(machine.vga().dac(15), (Rgb{63, 63, 63}));
  EXPECT_EQ(machine.vga().dac(6), (Rgb{42, 21, 0}));  // brown
  EXPECT_EQ(machine.vga().dac(31), (Rgb{63, 63, 63}));
  EXPECT_EQ(machine.vga().dac(32), (Rgb{0, 0, 63}));
  EXPECT_EQ(machine.vga().dac(40), (Rgb{63, 0, 0}));
  EXPECT_EQ(machine.vga().dac(255), (Rgb{0, 0, 0}));
  for (std::uint32_t i = 0; i < 0x10000; i += 997)
    EXPECT_EQ(machine.memory().Read8(memory_map::kGraphicsMemory + i), 0);
}

// The raster-bar pattern: a new colour for entry 0 in every horizontal blanking interval.
TEST_F(GraphicsMachine, ChangeInEveryBlankingColoursEveryScanLine) {
  auto color = [](int line) {
    return Rgb{static_cast<std::uint8_t>(line % 64), static_cast<std::uint8_t>(line / 7 % 64),
               static_cast<std::uint8_t>(63 - line % 64)};
  };
  auto set0 = [&](Rgb c) {
    machine.Out(Vga::kDacWriteIndex, 0);
    machine.Out(Vga::kDacData, c.red);
    machine.Out(Vga::kDacData, c.green);
    machine.Out(Vga::kDacData, c.blue);
  };
  auto wait_bit = [&](std::uint8_t bit, bool set) {
    while (((machine.In(Vga::kInputStatus1) & bit) != 0) != set) {
    }
  };
  // Into a vertical retrace, then line 0's colour; then after each line's display the next one.
  wait_bit(Vga::kStatusVerticalRetrace, false);
  wait_bit(Vga::kStatusVerticalRetrace, true);
  set0(color(0));
  for (int line = 1; line < 400; ++line) {
    wait_bit(Vga::kStatusDisplayDisabled, false);
    wait_bit(Vga::kStatusDisplayDisabled, true);
    set0(color(line));
  }
  RunUntil(machine.now() + timing().frame_ticks());
  ASSERT_FALSE(frames.empty());
  const Frame& f = frames.back();
  ASSERT_EQ(f.width, 640);
  ASSERT_EQ(f.height, 400);
  for (int y = 0; y < 400; ++y) {
    const Rgb c = color(y);
    const std::uint32_t want = Rgb32(c.red, c.green, c.blue);
    EXPECT_EQ(f.at(0, y), want) << "line " << y;
    EXPECT_EQ(f.at(639, y), want) << "line " << y;
  }
}

TEST_F(GraphicsMachine, MidLineChangeSplitsTheLineAtThatDot) {
  RunUntil(LineStart(10));
  machine.vga().SetDacEntry(0, {63, 0, 0}, LineStart(100) + 300 * timing().dot);
  RunUntil(LineStart(449));
  ASSERT_FALSE(frames.empty());
  const Frame& f = frames.front();
  EXPECT_EQ(f.at(299, 100), Rgb32(0, 0, 0));
  EXPECT_EQ(f.at(300, 100), Rgb32(63, 0, 0));
  EXPECT_EQ(f.at(639, 99), Rgb32(0, 0, 0));
  EXPECT_EQ(f.at(0, 101), Rgb32(63, 0, 0));
}

TEST_F(GraphicsMachine, PixelsAreTwoDotsWideAndTwoLinesTall) {
  machine.memory().Write8(memory_map::kGraphicsMemory + 320 * 3 + 7, 40);  // red
  RunUntil(LineStart(449));
  ASSERT_FALSE(frames.empty());
  const Frame& f = frames.front();
  for (auto [x, y] : {std::pair{14, 6}, {15, 6}, {14, 7}, {15, 7}})
    EXPECT_EQ(f.at(x, y), Rgb32(63, 0, 0)) << x << "," << y;
  for (auto [x, y] : {std::pair{13, 6}, {16, 6}, {14, 5}, {14, 8}})
    EXPECT_EQ(f.at(x, y), Rgb32(0, 0, 0)) << x << "," << y;
}

// Each frame says which of its lines differ from the frame before, when that one was composed:
// a viewer that saw it redraws only those.
TEST_F(GraphicsMachine, FramesMarkTheLinesThatDifferFromTheFrameBefore) {
  // The fourth frame is not wanted.
  machine.vga().SetFrameFilter([&](Ticks completes_at) {
    return completes_at < LineStart(3 * 449) || completes_at >= LineStart(4 * 449);
  });
  RunUntil(LineStart(2 * 449));
  const std::uint32_t pixel = memory_map::kGraphicsMemory + 320 * 50 + 7;  // lines 100 and 101
  machine.BeforeMemoryWrite(pixel);
  machine.memory().Write8(pixel, 40);
  RunUntil(LineStart(5 * 449));
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_TRUE(frames[0].line_changed.empty());  // nothing before it was composed
  ASSERT_EQ(frames[1].line_changed.size(), 400u);
  EXPECT_EQ(std::count(frames[1].line_changed.begin(), frames[1].line_changed.end(), 1), 0);
  ASSERT_EQ(frames[2].line_changed.size(), 400u);
  for (int line = 0; line < 400; ++line)
    EXPECT_EQ(frames[2].line_changed[static_cast<std::size_t>(line)], line == 100 || line == 101)
        << line;
  EXPECT_TRUE(frames[3].pixels.empty());
  EXPECT_TRUE(frames[4].line_changed.empty());  // the one before was not composed
}

// A filter set while no dot of the frame under way is drawn (the machine's first frame, made
// at power-on) decides that frame too; one set later leaves it as it was begun.
TEST(VgaFilter, TheFrameUnderWayIsAskedWhileNothingOfItIsDrawn) {
  for (const bool drawn_before : {false, true}) {
    Machine machine;
    std::vector<Frame> frames;
    machine.vga().SetFrameSink([&](const Frame& f) { frames.push_back(f); });
    machine.Charge(FromMicroseconds(500));
    if (drawn_before) machine.BeforeMemoryWrite(memory_map::kTextMemory);
    std::vector<Ticks> asked;
    machine.vga().SetFrameFilter([&](Ticks completes_at) {
      asked.push_back(completes_at);
      return false;
    });
    while (frames.size() < 2) machine.Charge(FromMicroseconds(100));
    EXPECT_EQ(frames[0].pixels.empty(), !drawn_before) << drawn_before;
    EXPECT_TRUE(frames[1].pixels.empty());
    EXPECT_EQ(asked.size(), drawn_before ? 2u : 3u);  // and the frame after the second
    EXPECT_EQ(frames[0].number, 1u);
  }
}

// Bars in entry 0 over a picture half of entry 0: moving a line each frame at the top, still
// below, with a block of lines that changes every fourth frame only; splits mid-line and a pixel
// drawn now and then; with the border, so that overscan lines change too. Every frame when `every`
// is 1, else every other.
std::vector<Frame> RasterFrames(int frames, int every) {
  Machine machine;
  std::vector<Frame> kept;
  machine.vga().SetBorder(true);
  machine.vga().SetFrameSink([&](const Frame& f) {
    if (!f.pixels.empty()) kept.push_back(f);
  });
  machine.bios().SetMode(0x13);
  for (std::uint32_t i = 0; i < 320 * 200; i += 2)
    machine.memory().Write8(memory_map::kGraphicsMemory + i, static_cast<std::uint8_t>(i % 7));
  const Ticks origin = machine.now();
  const CrtTiming& timing = machine.vga().timing();
  machine.vga().SetFrameFilter([&](Ticks completes_at) {
    return (completes_at - origin) / timing.frame_ticks() % every == 0;
  });
  auto run_until = [&](Ticks t) {
    while (machine.now() < t) machine.Charge(std::min<Ticks>(t - machine.now(), timing.dot * 37));
  };
  for (int frame = 0; frame < frames; ++frame) {
    const Ticks start = origin + frame * timing.frame_ticks();
    for (int line = 0; line < 400; line += 3) {
      run_until(start + line * timing.line_ticks() + timing.dot * (line % 5 == 0 ? 301 : 700));
      const bool moving = line < 120, block = line >= 200 && line < 240;
      const auto level = static_cast<std::uint8_t>((line + (moving ? frame : 0)) % 64);
      machine.vga().SetDacEntry(0, {level, static_cast<std::uint8_t>(block ? frame / 4 : 0), 9},
                                machine.now());
    }
    if (frame % 5 == 2) {
      machine.BeforeMemoryWrite(memory_map::kGraphicsMemory + 320 * 70 + 11);
      machine.memory().Write8(memory_map::kGraphicsMemory + 320 * 70 + 11,
                              static_cast<std::uint8_t>(frame));
    }
  }
  run_until(origin + frames * timing.frame_ticks() + timing.line_ticks());
  return kept;
}

// A frame drawn right after the one before it is compared with it as it is drawn, and reuses
// the lines its buffer already holds: the same pixels as frames composed each from scratch, and
// each changed line marked, no other.
TEST(VgaChangedLines, FramesInARowAreTheFramesComposedAloneAndMarkEachChange) {
  const std::vector<Frame> all = RasterFrames(16, 1), alone = RasterFrames(16, 2);
  ASSERT_GE(all.size(), 16u);
  ASSERT_GE(alone.size(), 8u);
  int changed = 0, unchanged = 0;
  for (std::size_t n = 1; n < all.size(); ++n) {
    const Frame &frame = all[n], &before = all[n - 1];
    ASSERT_EQ(frame.line_changed.size(), static_cast<std::size_t>(frame.height)) << n;
    const auto width = static_cast<std::size_t>(frame.width);
    for (std::size_t y = 0; y < frame.line_changed.size(); ++y) {
      const bool differs =
          !std::equal(frame.pixels.begin() + y * width, frame.pixels.begin() + (y + 1) * width,
                      before.pixels.begin() + y * width);
      EXPECT_EQ(frame.line_changed[y] != 0, differs) << "frame " << frame.number << " line " << y;
      (differs ? changed : unchanged)++;
    }
  }
  EXPECT_GT(changed, 1000);
  EXPECT_GT(unchanged, 1000);
  for (const Frame& frame : alone) {
    EXPECT_TRUE(frame.line_changed.empty());
    const auto same = std::find_if(all.begin(), all.end(),
                                   [&](const Frame& f) { return f.number == frame.number; });
    ASSERT_NE(same, all.end());
    EXPECT_TRUE(same->pixels == frame.pixels) << "frame " << frame.number;
  }
}

TEST(VgaBorder, OverscanShowsEntryZeroAroundTheDisplay) {
  Machine machine;
  std::optional<Frame> frame;
  machine.vga().SetBorder(true);
  machine.vga().SetFrameSink([&](const Frame& f) { frame = f; });
  machine.bios().SetMode(0x13);
  machine.memory().Write8(memory_map::kGraphicsMemory, 4);  // top left pixel red
  machine.vga().SetDacEntry(0, {0, 0, 42}, machine.now());
  // The first frame after the mode set lacks the top border, which the beam drew before it.
  while (!frame || frame->number < 2) machine.Charge(FromMicroseconds(100));
  EXPECT_EQ(frame->width, 656);
  EXPECT_EQ(frame->height, 414);
  EXPECT_EQ(frame->at(0, 0), Rgb32(0, 0, 42));
  EXPECT_EQ(frame->at(15, 8), Rgb32(0, 0, 42));
  EXPECT_EQ(frame->at(16, 8), Rgb32(42, 0, 0));
  EXPECT_EQ(frame->at(100, 413), Rgb32(0, 0, 42));
}

// The border set after power-on shapes the first frame already: a window shows no frame of
// the other shape, whose pixels it would leave standing beside the picture.
TEST(VgaBorder, TheFirstFrameHasTheBorder) {
  Machine machine;
  std::vector<std::pair<int, int>> sizes;
  machine.vga().SetFrameSink([&](const Frame& f) { sizes.emplace_back(f.width, f.height); });
  machine.vga().SetBorder(true);
  while (sizes.size() < 2) machine.Charge(FromMicroseconds(100));
  EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{738, 414}, {738, 414}}));
}

TEST(VgaText, CellsShowGlyphsInTheirAttributeColours) {
  Machine machine;
  std::optional<Frame> frame;
  machine.vga().SetFrameSink([&](const Frame& f) { frame = f; });
  machine.bios().SetMode(0x03);
  // A full block (DBh) in bright white on blue at row 1, column 2.
  machine.memory().Write16(memory_map::kTextMemory + (80 + 2) * 2, 0x1fdb);
  machine.memory().Write16(memory_map::kTextMemory + (80 + 3) * 2, 0x1f20);
  // The white becomes green at dot 22 of the block's line 9: a span that ends and one that
  // begins mid-cell.
  const CrtTiming& timing = machine.vga().timing();
  machine.Charge(25 * timing.line_ticks() + 22 * timing.dot);
  machine.vga().SetDacEntry(0x3f, {0, 63, 0}, machine.now());
  while (!frame) machine.Charge(FromMicroseconds(100));
  for (int x = 18; x < 27; ++x)
    EXPECT_EQ(frame->at(x, 25), x < 22 ? Rgb32(63, 63, 63) : Rgb32(0, 63, 0)) << x;
  EXPECT_EQ(frame->at(3 * 9 + 4, 25), Rgb32(0, 0, 42));
  EXPECT_EQ(frame->width, 720);
  EXPECT_EQ(frame->height, 400);
  EXPECT_EQ(frame->at(2 * 9 + 3, 16 + 8), Rgb32(63, 63, 63));
  EXPECT_EQ(frame->at(2 * 9 + 8, 16 + 8), Rgb32(63, 63, 63));  // the 9th dot of C0h-DFh
  EXPECT_EQ(frame->at(3 * 9 + 4, 16 + 8), Rgb32(0, 0, 42));    // a blank on blue
  EXPECT_EQ(frame->at(100, 300), Rgb32(0, 0, 0));
}

}  // namespace
}  // namespace pc
