#include "intro/raster_bars.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "hw/hw.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "tests/support/bar_sequence.h"

namespace {

using namespace intro;

struct Step {
  pc::Rgb color;
  pc::Ticks blue_at = 0;
  int status_reads = 0;
};

// Splits a port trace into scan-line steps, checking the order of accesses of each.
std::vector<Step> StepsOf(const std::vector<pc::PortAccess>& trace) {
  std::vector<Step> steps;
  std::size_t i = 0;
  while (i < trace.size()) {
    Step s;
    EXPECT_TRUE(trace[i].write && trace[i].port == hw::DacWriteIndex && trace[i].value == 0);
    EXPECT_TRUE(trace[i + 1].write && trace[i + 1].port == hw::DacData);
    EXPECT_TRUE(trace[i + 2].write && trace[i + 2].port == hw::DacData);
    s.color.red = trace[i + 1].value;
    s.color.green = trace[i + 2].value;
    i += 3;
    while (i < trace.size() && !trace[i].write && trace[i].port == hw::InputStatus1) {
      ++s.status_reads;
      ++i;
    }
    EXPECT_LT(i, trace.size());
    if (i >= trace.size()) break;
    EXPECT_TRUE(trace[i].write && trace[i].port == hw::DacData);
    s.color.blue = trace[i].value;
    s.blue_at = trace[i].time;
    ++i;
    steps.push_back(s);
  }
  return steps;
}

pc::Rgb Bar(int entry) {
  return {BarColors[entry][0], BarColors[entry][1], BarColors[entry][2]};
}

struct RasterBars : ::testing::Test {
  RasterBars() { machine.bios().SetMode(0x13); }

  std::vector<Step> Draw(std::uint16_t lines, std::uint8_t passes) {
    machine.TracePorts(true);
    machine.ClearPortTrace();
    machine.Run([&] { DrawRasterBars(BarColors.data(), lines, passes); });
    machine.TracePorts(false);
    return StepsOf(machine.port_trace());
  }

  pc::Machine machine;
};

TEST_F(RasterBars, TheIntrosCallMakes1200StepsOfGrowingRamps) {
  const auto steps = Draw(150, 8);
  ASSERT_EQ(steps.size(), 1200u);
  for (std::size_t n = 0; n < steps.size(); ++n)
    ASSERT_EQ(steps[n].color, Bar(EntryOfStep(static_cast<int>(n % 150)))) << "step " << n;
  // Every pass ends on entry 13, which entry 0 keeps after the call.
  EXPECT_EQ(EntryOfStep(149), 13);
  EXPECT_EQ(machine.vga().dac(0), (pc::Rgb{52, 26, 26}));
  EXPECT_TRUE(machine.interrupt_flag());
}

TEST_F(RasterBars, PassLengthsAndCounts) {
  struct Case {
    std::uint16_t lines;
    std::uint8_t passes;
    std::size_t steps;
    int last_entry;
  } const cases[] = {
      {1, 5, 5, 0},       // a pass is one step of entry 0
      {406, 1, 406, 27},  // the last step of run 28
      {407, 1, 407, 0},   // the first step of run 29
      {434, 2, 868, 27},  // the largest that stays inside the table
      {1, 0, 256, 0},     // 0 passes stand for 256
  };
  for (const Case& c : cases) {
    const auto steps = Draw(c.lines, c.passes);
    ASSERT_EQ(steps.size(), c.steps) << c.lines << " lines";
    EXPECT_EQ(steps.back().color, Bar(c.last_entry)) << c.lines << " lines";
    for (std::size_t n = 0; n < steps.size(); ++n)
      ASSERT_EQ(steps[n].color, Bar(EntryOfStep(static_cast<int>(n % c.lines))));
  }
}

TEST_F(RasterBars, InterruptsAreMaskedThroughTheCallAndTakenAfterIt) {
  std::vector<pc::Ticks> ticks;
  machine.SetVector(0x08, [&](pc::Registers&) { ticks.push_back(machine.now()); });
  machine.timer().SetPeriod(pc::FromMilliseconds(5), machine.now());
  pc::Ticks returned = 0;
  machine.Run([&] {
    hw::DisableInterrupts();  // enabled on return whatever they were
    DrawRasterBars(BarColors.data(), 150, 8);
    returned = machine.now();
  });
  ASSERT_EQ(ticks.size(), 1u);  // the call lasts 3 frames: many ticks, one pending interrupt
  EXPECT_LE(ticks[0], returned);
  EXPECT_GE(ticks[0], returned - machine.costs().hardware_interrupt - machine.costs().port);
}

TEST_F(RasterBars, EachBlueWriteFollowsTheStartOfABlankingInterval) {
  const auto steps = Draw(150, 1);
  const pc::Vga& vga = machine.vga();
  const pc::Ticks port = machine.costs().port;
  for (const Step& s : steps) {
    // The status read just before the blue write saw the blanking, the one before did not.
    EXPECT_TRUE(vga.StatusAt(s.blue_at - port) & hw::DisplayDisabled);
    EXPECT_FALSE(vga.StatusAt(s.blue_at - 2 * port) & hw::DisplayDisabled);
  }
}

// Over three frames, entry 0 on each scan line is the bar sequence: the vertical interval counts
// as one step, and line 0 shows what the previous call left.
TEST_F(RasterBars, FramesShowTheSequenceScanLineByScanLine) {
  std::vector<pc::Frame> frames;
  machine.vga().SetFrameSink([&](const pc::Frame& f) { frames.push_back(f); });
  machine.Run([&] {
    for (int call = 0; call < 2; ++call) {
      while (hw::PortIn(hw::InputStatus1) & hw::VerticalRetrace) {
      }
      while (!(hw::PortIn(hw::InputStatus1) & hw::VerticalRetrace)) {
      }
      DrawRasterBars(BarColors.data(), 150, 8);
    }
    for (int i = 0; i < 1000; ++i) hw::PortIn(hw::InputStatus1);
  });
  // The second call's three frames are the last three complete ones before it ended.
  ASSERT_GE(frames.size(), 6u);
  const std::size_t first = frames.size() - 3;
  for (int f = 0; f < 3; ++f) {
    for (int line = 0; line < 400; ++line) {
      const int step = f * 400 + line - 1;  // line 0 shows the step of the vertical interval
      const int entry = step < 0 ? 13 : EntryOfStep(step % 150);
      ASSERT_EQ(frames[first + f].at(320, line), pc::ToRgb32(Bar(entry)))
          << "frame " << f << " line " << line;
    }
  }
}

}  // namespace
