#include "pc/machine.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "pc/bios.h"

namespace pc {
namespace {

TEST(Machine, EveryAccessCostsVirtualTime) {
  Machine m;
  const Ticks start = m.now();
  m.In(0x3da);
  EXPECT_EQ(m.now() - start, m.costs().port);
  m.WriteByte({0, 0x1000}, 1);
  m.ReadByte({0, 0x1000});
  EXPECT_EQ(m.now() - start, m.costs().port + 2 * m.costs().memory);
  m.DisableInterrupts();
  m.EnableInterrupts();
  EXPECT_EQ(m.now() - start, m.costs().port + 2 * m.costs().memory + 2 * m.costs().interrupt_flag);
}

TEST(Machine, PendingTimerTicksCollapseAndAreTakenWhenTheFlagIsSet) {
  Machine m;
  std::vector<Ticks> taken;
  m.SetVector(0x08, [&](Registers&) {
    EXPECT_FALSE(m.interrupt_flag());  // handlers run with interrupts masked
    taken.push_back(m.now());
  });
  const Ticks period = FromMilliseconds(20);
  m.timer().SetPeriod(period, m.now());
  const Ticks start = m.now();

  m.DisableInterrupts();
  while (m.now() < start + 3 * period + period / 2) m.In(0x3da);  // three ticks fall here
  EXPECT_TRUE(taken.empty());
  EXPECT_TRUE(m.pic().requested(0));
  m.EnableInterrupts();
  const Ticks enabled_at = m.now();
  ASSERT_EQ(taken.size(), 1u);  // one interrupt for all three ticks, at the moment of STI
  EXPECT_GE(taken[0], enabled_at);
  EXPECT_LE(taken[0] - enabled_at, m.costs().hardware_interrupt);

  // With the flag set, the next tick is taken at the first access after it.
  while (m.now() < start + 4 * period) m.In(0x3da);
  m.In(0x3da);
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_LE(taken[1] - (start + 4 * period), m.costs().port + m.costs().hardware_interrupt);
}

// What a run of busy-waits leaves observable: the clock and the value at the end of each wait,
// the timer ticks taken, the frames and the port trace.
struct WaitRun {
  Ticks end = 0;
  std::vector<std::pair<Ticks, std::uint8_t>> waits;
  std::vector<Ticks> ticks;
  std::vector<std::vector<std::uint32_t>> frames;
  std::vector<PortAccess> trace;
  friend bool operator==(const WaitRun&, const WaitRun&) = default;
};

// The machine's costs, a timer's period and its handler's work.
struct WaitTiming {
  AccessCosts costs;
  Ticks timer_period = FromMicroseconds(997);
  Ticks handler = FromMicroseconds(40);
};

// The intro's waits (each frame from the start of a retrace, then colour changes in the blanking
// of each line, with interrupts off) with a timer whose ticks fall inside the waits, made as
// loops of reads or through InUntil.
WaitRun RunWaits(bool loop, bool trace, const WaitTiming& timing) {
  Machine m(timing.costs);
  WaitRun run;
  m.vga().SetFrameSink([&](const Frame& f) { run.frames.push_back(f.pixels); });
  m.bios().SetMode(0x13);
  m.SetVector(0x08, [&](Registers&) {
    run.ticks.push_back(m.now());
    m.Charge(timing.handler);  // the handler's own work
  });
  m.timer().SetPeriod(timing.timer_period, m.now());
  m.TracePorts(trace);
  const auto wait = [&](std::uint8_t mask, std::uint8_t expected) {
    std::uint8_t v = 0;
    if (!loop)
      v = m.InUntil(Vga::kInputStatus1, mask, expected);
    else
      while (((v = m.In(Vga::kInputStatus1)) & mask) != expected) {
      }
    run.waits.emplace_back(m.now(), v);
    return v;
  };
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_EQ(wait(Vga::kStatusVerticalRetrace, 0) & Vga::kStatusVerticalRetrace, 0);
    wait(Vga::kStatusVerticalRetrace, Vga::kStatusVerticalRetrace);
    m.DisableInterrupts();
    for (int line = 0; line < 120; ++line) {
      m.Out(Vga::kDacWriteIndex, 0);
      m.Out(Vga::kDacData, static_cast<std::uint8_t>(line % 64));
      m.Out(Vga::kDacData, static_cast<std::uint8_t>(frame * 20));
      wait(Vga::kStatusDisplayDisabled, 0);
      wait(Vga::kStatusDisplayDisabled, Vga::kStatusDisplayDisabled);
      m.Out(Vga::kDacData, 63);
    }
    m.EnableInterrupts();
  }
  run.end = m.now();
  run.trace = m.port_trace();
  return run;
}

// Every cost a whole number of characters (8 dots), as the port's: reads fall on the very ticks
// at which the status changes and at which the timer fires.
WaitTiming OnTheCharacterClock() {
  constexpr Ticks kChar = 8 * kDot25MHz;
  WaitTiming t;
  t.costs = {.port = kChar,
             .memory = kChar,
             .interrupt_flag = kChar,
             .far_call = kChar,
             .software_interrupt = kChar,
             .hardware_interrupt = 2 * kChar,
             .dos_call = 10 * kChar};
  t.timer_period = 3517 * kChar;
  t.handler = 175 * kChar;
  return t;
}

TEST(Machine, InUntilLeavesWhatTheLoopOfReadsLeaves) {
  std::vector<WaitTiming> timings(4);
  // Reads a microsecond apart, as the machine makes them; reads that step over a whole
  // horizontal blanking (6.4 us) or line (31.8 us); reads at an interval with no common measure
  // with the beam's; and on the character clock.
  timings[1].costs.port = FromNanoseconds(7000);
  timings[2].costs.port = FromNanoseconds(33000);
  timings[3].costs.port = FromNanoseconds(377) + 1;
  timings.push_back(OnTheCharacterClock());
  for (const WaitTiming& timing : timings) {
    for (const bool trace : {false, true}) {
      const WaitRun by_reads = RunWaits(true, trace, timing);
      const WaitRun answered = RunWaits(false, trace, timing);
      EXPECT_GT(by_reads.ticks.size(), 10u);  // some of them pending while interrupts are off
      EXPECT_GE(by_reads.frames.size(), 3u);
      EXPECT_EQ(by_reads.trace.empty(), !trace);
      EXPECT_TRUE(answered == by_reads) << "port " << timing.costs.port << " trace " << trace;
    }
  }
}

// A polling loop as the sync wait makes it (a far call, then a word read with interrupts
// masked, until the timer's handler has counted enough), made as a plain loop or through
// RepeatUntil: the clock at every tick and event, and at the end, must be the same. With
// `port`, each round also reads a port, which the trace then holds read for read.
WaitRun RunRounds(bool plain, bool port) {
  Machine m;
  WaitRun run;
  constexpr FarPtr kCounter = {0x0010, 0x0900}, kEntry = {0x0121, 0x0900};
  m.SetVector(0x08, [&](Registers&) {
    run.ticks.push_back(m.now());
    m.memory().Write16(kCounter.linear(), m.memory().Read16(kCounter.linear()) + 1);
  });
  m.timer().SetPeriod(FromMicroseconds(1997), m.now());
  for (int i = 1; i <= 7; ++i)
    m.Schedule(FromMicroseconds(700 * i + 3), [&] { run.ticks.push_back(-m.now()); });
  m.RegisterFarEntry(kEntry, [](std::uint16_t) {});
  m.TracePorts(port);
  const auto round = [&] {
    m.FarCall(kEntry, 2);
    if (port) m.In(Vga::kInputStatus1);
    m.DisableInterrupts();
    const std::uint16_t counted = m.ReadWord(kCounter);
    m.EnableInterrupts();
    return counted >= 3;
  };
  m.Run([&] {
    if (plain)
      while (!round()) {
      }
    else
      m.RepeatUntil(round);
  });
  run.end = m.now();
  run.trace = m.port_trace();
  return run;
}

TEST(Machine, RepeatUntilLeavesWhatThePlainLoopLeaves) {
  for (const bool port : {false, true}) {
    const WaitRun plain = RunRounds(true, port);
    EXPECT_EQ(plain.ticks.size(), 3u + 7u);  // the three ticks and the events among them
    EXPECT_EQ(plain.trace.empty(), !port);
    EXPECT_TRUE(RunRounds(false, port) == plain) << "port " << port;
  }
}

TEST(Machine, FarCallPushesOneWordThatTheEntryRemoves) {
  Machine m;
  std::vector<std::uint16_t> seen;
  m.RegisterFarEntry({0x0121, 0x0900}, [&](std::uint16_t argument) {
    seen.push_back(argument);
    // The argument sits above the return address.
    EXPECT_EQ(m.memory().Read16(m.stack().linear() + 4), argument);
  });
  m.Run([&] {
    const FarPtr before = m.stack();
    m.FarCall({0x0121, 0x0900}, 3);
    m.FarCall({0x0121, 0x0900}, 0xbeef);
    EXPECT_EQ(m.stack(), before);
    EXPECT_THROW(m.FarCall({0, 0x0901}, 1), MachineFault);
  });
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{3, 0xbeef}));
}

TEST(Machine, PortTraceRecordsTimeDirectionAndValue) {
  Machine m;
  m.TracePorts(true);
  m.Out(0x3c8, 7);
  const std::uint8_t status = m.In(0x3da);
  ASSERT_EQ(m.port_trace().size(), 2u);
  EXPECT_EQ(m.port_trace()[0], (PortAccess{m.port_trace()[0].time, 0x3c8, true, 7}));
  EXPECT_EQ(m.port_trace()[1].port, 0x3da);
  EXPECT_FALSE(m.port_trace()[1].write);
  EXPECT_EQ(m.port_trace()[1].value, status);
  EXPECT_LT(m.port_trace()[0].time, m.port_trace()[1].time);
}

TEST(Machine, RunReturnsTheExitCodeAndBreakReachesVector23AtTheNextAccess) {
  Machine m;
  EXPECT_EQ(m.Run([&] { m.Terminate(7); }), 7);
  EXPECT_EQ(m.Run([] {}), 0);

  int accesses_after_break = 0;
  m.SetVector(0x23, [&](Registers&) { m.Terminate(255); });
  const int code = m.Run([&] {
    m.Schedule(m.now() + FromMicroseconds(50), [&] { m.RequestBreak(); });
    for (;;) {
      m.In(0x60);
      if (m.now() > FromMicroseconds(52) + m.costs().port) ++accesses_after_break;
    }
  });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(accesses_after_break, 0);
}

TEST(Machine, KeysLandOnPort60AndReadingConsumesNothing) {
  Machine m;
  m.PressKey(0x1e);  // A
  EXPECT_EQ(m.In(0x60), 0x1e);
  EXPECT_EQ(m.In(0x60), 0x1e);
  m.PressKey(0x9e);
  EXPECT_EQ(m.In(0x60), 0x9e);
}

TEST(Machine, PowerOffUnwindsTheProgram) {
  Machine m;
  m.Schedule(FromMilliseconds(5), [&] { m.PowerOffNow(124, "time limit"); });
  const int code = m.Run([&] {
    for (;;) m.In(0x3da);
  });
  EXPECT_EQ(code, 124);
  EXPECT_TRUE(m.powered_off());
  EXPECT_GE(m.now(), FromMilliseconds(5));
}

}  // namespace
}  // namespace pc
