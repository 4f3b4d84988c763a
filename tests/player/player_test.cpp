// The player client against a scripted resident program in the emulated PC: it answers the
// installation check from a table, keeps a record, logs the commands its entry receives and
// moves its counter when the script says so.
#include "player/player.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "pc/machine.h"
#include "tests/support/test_pc.h"

namespace {

using namespace player;

constexpr std::uint16_t kSegment = 0x3000;
constexpr pc::FarPtr kRecord{0x0200, kSegment};
constexpr pc::FarPtr kEntry{0x0040, 0x3100};
constexpr pc::FarPtr kRecordPointer{0x0010, kSegment};  // the answer's ES:DI is 4 bytes above

struct Answer {
  std::uint16_t ax = 0x0000, bx = 0x3f17, cx = 0x1343;
  pc::FarPtr es_di{kRecordPointer.offset + 4, kSegment};
};

class ScriptedResident {
 public:
  explicit ScriptedResident(pc::Machine& machine) : machine_(machine) {
    machine_.SetVector(0x2f, [this](pc::Registers& regs) {
      requests.push_back(regs);
      regs.ax = answer.ax;
      regs.bx = answer.bx;
      regs.cx = answer.cx;
      regs.es = answer.es_di.segment;
      regs.di = answer.es_di.offset;
      // Registers the client does not look at come back changed: they must not matter.
      regs.dx = 0xdead;
      regs.si = 0xbeef;
    });
    machine_.RegisterFarEntry(kEntry, [this](std::uint16_t code) {
      commands.push_back(code);
      flag_at_commands.push_back(machine_.interrupt_flag());
      if (on_command) on_command(code);
    });
    memory().WriteFarPtr(kRecordPointer.linear(), kRecord);
    memory().WriteFarPtr((kRecord + 0x121).linear(), kEntry);
  }

  pc::Memory& memory() { return machine_.memory(); }
  std::uint8_t RecordByte(std::uint16_t offset) {
    return memory().Read8((kRecord + offset).linear());
  }
  void SetRecordByte(std::uint16_t offset, std::uint8_t v) {
    memory().Write8((kRecord + offset).linear(), v);
  }
  std::uint32_t ticks() { return memory().Read32((kRecord + 0x125).linear()); }
  void SetTicks(std::uint32_t v) {
    memory().Write16((kRecord + 0x125).linear(), static_cast<std::uint16_t>(v));
    memory().Write16((kRecord + 0x127).linear(), static_cast<std::uint16_t>(v >> 16));
  }
  // The record's first 300h bytes, to see that nothing was written.
  std::vector<std::uint8_t> RecordBytes() {
    auto s = memory().span(kRecord.linear(), 0x300);
    return {s.begin(), s.end()};
  }

  Answer answer;
  std::vector<pc::Registers> requests;
  std::vector<std::uint16_t> commands;
  std::vector<bool> flag_at_commands;
  std::function<void(std::uint16_t)> on_command;

 private:
  pc::Machine& machine_;
};

// Each test on a PC of its own, with the program loaded afresh.
class PlayerClient : public ::testing::Test {
 protected:
  // A client that waits for ever ends at a minute of virtual time instead.
  void Run(const std::function<void()>& program) {
    machine.Schedule(machine.now() + pc::FromSeconds(60),
                     [&] { machine.PowerOffNow(1, "the test took too long"); });
    machine.Run(program);
    EXPECT_FALSE(machine.powered_off()) << machine.power_off_reason();
  }

  test_support::TestPc emulated;
  pc::Machine& machine = emulated.machine;
  ScriptedResident resident{machine};
};

TEST_F(PlayerClient, DetectionAsksWithExactlyTheRequestRegisters) {
  Run([&] { EXPECT_TRUE(DetectPlayer()); });
  ASSERT_EQ(resident.requests.size(), 1u);
  const pc::Registers& r = resident.requests[0];
  EXPECT_EQ(r.ax, 0x5654);
  EXPECT_EQ(r.bx, 0x5472);
  EXPECT_EQ(r.cx, 0x6163);
  EXPECT_EQ(r.es, 0);
  EXPECT_EQ(r.di, 0);
  EXPECT_EQ(r.dx, 0);
  EXPECT_EQ(r.si, 0);
  EXPECT_EQ(r.bp, 0);
  EXPECT_EQ(r.ds, 0);
  EXPECT_TRUE(PlayerPresent);
  EXPECT_EQ(PlayerRecord, kRecord);
  EXPECT_EQ(PlayerEntry, kEntry);
}

struct AnswerCase {
  const char* what;
  std::uint16_t ax, bx, cx;
  bool found;
};

TEST_F(PlayerClient, EachAnswerWordWrongAloneMeansAbsent) {
  const AnswerCase cases[] = {
      {"all three right", 0x0000, 0x3f17, 0x1343, true},
      {"AX not 0", 0x0001, 0x3f17, 0x1343, false},
      {"AX left as asked", 0x5654, 0x3f17, 0x1343, false},
      {"BX low byte wrong", 0x0000, 0x3f16, 0x1343, false},
      {"BX high byte wrong", 0x0000, 0x4f17, 0x1343, false},
      {"CX wrong", 0x0000, 0x3f17, 0x1344, false},
      {"CX high byte wrong", 0x0000, 0x3f17, 0x0343, false},
  };
  for (const AnswerCase& c : cases) {
    SCOPED_TRACE(c.what);
    PlayerPresent = true;  // detection sets it to its result either way
    PlayerRecord = {0x1111, 0x2222};
    PlayerEntry = {0x3333, 0x4444};
    resident.answer.ax = c.ax;
    resident.answer.bx = c.bx;
    resident.answer.cx = c.cx;
    bool result = !c.found;
    Run([&] { result = DetectPlayer(); });
    EXPECT_EQ(result, c.found);
    EXPECT_EQ(PlayerPresent, c.found);
    if (c.found) {
      EXPECT_EQ(PlayerRecord, kRecord);
      EXPECT_EQ(PlayerEntry, kEntry);
    } else {
      EXPECT_EQ(PlayerRecord, (pc::FarPtr{0x1111, 0x2222})) << "left untouched";
      EXPECT_EQ(PlayerEntry, (pc::FarPtr{0x3333, 0x4444}));
    }
  }
}

TEST_F(PlayerClient, RecordPointerOffsetWrapsInSixteenBits) {
  // DI 0..3: the pointer lies at the top of ES's 64 KiB, and may itself wrap round to 0.
  for (std::uint16_t di = 0; di < 4; ++di) {
    SCOPED_TRACE(di);
    const std::uint16_t es = 0x5000;
    const pc::FarPtr record{static_cast<std::uint16_t>(0x0400 + di * 0x10), 0x6000};
    const pc::FarPtr at{static_cast<std::uint16_t>(di - 4), es};  // FFFCh + DI
    const std::uint8_t bytes[] = {static_cast<std::uint8_t>(record.offset), 0x04,
                                  static_cast<std::uint8_t>(record.segment), 0x60};
    for (std::uint16_t i = 0; i < 4; ++i) resident.memory().Write8((at + i).linear(), bytes[i]);
    resident.memory().WriteFarPtr((record + 0x121).linear(), kEntry);
    resident.answer.es_di = {di, es};
    Run([&] { EXPECT_TRUE(DetectPlayer()); });
    EXPECT_EQ(PlayerRecord, record);
    EXPECT_EQ(PlayerEntry, kEntry);
  }
}

TEST_F(PlayerClient, WithoutAPlayerEveryOperationIsANoOp) {
  auto exercise = [&] {
    const pc::Ticks before = machine.now();
    PlayerBegin();
    PlayerEnd();
    PlayerPoll();
    SyncMusic();
    EXPECT_EQ(ReadPlayerTicks(), 0);
    SetPlayerPair(1, 1);
    SetPlayerValue(255);
    SetFinalFlag();
    for (int channel = 0; channel < 256; ++channel)
      EXPECT_FALSE(TakeTrigger(static_cast<std::uint8_t>(channel)));
    EXPECT_EQ(machine.now(), before) << "not even one access was made";
  };
  // Every trigger set and a counter well past 25: only a real access would notice.
  for (int channel = 0; channel < 256; ++channel)
    resident.SetRecordByte(static_cast<std::uint16_t>(0xff + channel), 0x80);
  resident.SetTicks(1000);
  const std::vector<std::uint8_t> record = resident.RecordBytes();

  Run(exercise);  // before any detection
  resident.answer.cx = 0;
  Run([&] { EXPECT_FALSE(DetectPlayer()); });
  Run(exercise);  // after a failed one
  EXPECT_EQ(resident.RecordBytes(), record);
  EXPECT_TRUE(resident.commands.empty());
}

TEST_F(PlayerClient, CommandsPassOneWordWithInterruptsEnabled) {
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    const pc::FarPtr stack = machine.stack();
    PlayerBegin();
    PlayerPoll();
    PlayerEnd();
    EXPECT_EQ(machine.stack(), stack) << "the entry removed the one word pushed";
  });
  EXPECT_EQ(resident.commands, (std::vector<std::uint16_t>{0, 2, 1}));
  for (bool enabled : resident.flag_at_commands) EXPECT_TRUE(enabled);
}

TEST_F(PlayerClient, ControlBytesAreWrittenInTheirOrder) {
  // A probe every 10 ns sees each state the bytes 203h-207h pass through.
  std::vector<std::vector<std::uint8_t>> states;
  std::function<void()> probe = [&] {
    std::vector<std::uint8_t> state;
    for (std::uint16_t offset = 0x203; offset <= 0x207; ++offset)
      state.push_back(resident.RecordByte(offset));
    if (states.empty() || states.back() != state) states.push_back(state);
    if (states.size() < 16) machine.Schedule(machine.now() + pc::FromNanoseconds(10), probe);
  };
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    machine.Schedule(machine.now(), probe);
    SetPlayerPair(7, 9);
    SetPlayerValue(255);
    SetFinalFlag();
    machine.Charge(pc::FromNanoseconds(100));
  });
  const std::vector<std::vector<std::uint8_t>> expected = {
      {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0},   {1, 7, 0, 0, 0},
      {1, 7, 9, 0, 0}, {1, 7, 9, 255, 0}, {1, 7, 9, 255, 1},
  };
  EXPECT_EQ(states, expected);
}

TEST_F(PlayerClient, TakeTriggerTestsAndClearsAnyNonZeroValue) {
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    for (std::uint8_t value : {0x01, 0x80, 0xff}) {
      resident.SetRecordByte(0x101, value);
      EXPECT_TRUE(TakeTrigger(2)) << int{value};
      EXPECT_EQ(resident.RecordByte(0x101), 0);
      EXPECT_FALSE(TakeTrigger(2)) << "a flag, not a count";
    }
    // Channel 0 is the byte before channel 1; 255 reaches 1FEh. Neighbours stay as they are.
    resident.SetRecordByte(0x0ff, 5);
    resident.SetRecordByte(0x100, 6);
    resident.SetRecordByte(0x1fe, 7);
    EXPECT_TRUE(TakeTrigger(0));
    EXPECT_EQ(resident.RecordByte(0x0ff), 0);
    EXPECT_EQ(resident.RecordByte(0x100), 6);
    EXPECT_TRUE(TakeTrigger(255));
    EXPECT_EQ(resident.RecordByte(0x1fe), 0);
  });
}

TEST_F(PlayerClient, SyncMusicEndsAtTwentyFiveAsSigned32Bits) {
  struct Case {
    std::uint32_t count;
    bool ends;
  };
  const Case cases[] = {
      {0, false},          {24, false},         {25, true},          {26, true},
      {0x0000ffff, true},  {0x00010000, true},  {0x00010005, true},  {0x7fffffff, true},
      {0xffffffff, false}, {0xffff0019, false}, {0x80000000, false}, {0x8000ffff, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.count);
    resident.commands.clear();
    // Each poll moves the counter on: first to the value under test, then to 25.
    int polls = 0;
    resident.on_command = [&](std::uint16_t code) {
      if (code != 2) return;
      resident.SetTicks(++polls == 1 ? c.count : 25);
    };
    Run([&] {
      ASSERT_TRUE(DetectPlayer());
      SyncMusic();
    });
    EXPECT_EQ(polls, c.ends ? 1 : 2);
    EXPECT_EQ(resident.commands.front(), 3) << "the sync comes first";
    EXPECT_EQ(resident.ticks(), 0u) << "cleared after the wait";
  }
}

TEST_F(PlayerClient, SyncMusicClearsBeforeTheWaitAndPollsAtLeastOnce) {
  // The sync leaves 20 in the counter; without the first clear five polls would do.
  int polls = 0;
  resident.on_command = [&](std::uint16_t code) {
    if (code == 3) resident.SetTicks(20);
    if (code == 2) {
      ++polls;
      resident.SetTicks(resident.ticks() + 1);
    }
  };
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    SyncMusic();
  });
  EXPECT_EQ(polls, 25);

  // A counter at 25 or more straight after the clear still gets one poll: a tick raised while
  // the clear is masked is taken right after it.
  polls = 0;
  machine.SetVector(0x08, [&](pc::Registers&) { resident.SetTicks(1000); });
  resident.on_command = [&](std::uint16_t code) {
    polls += code == 2;
    if (code == 3)
      machine.Schedule(machine.now() + machine.costs().interrupt_flag + 1,
                       [&] { machine.RaiseIrq(0); });
  };
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    SyncMusic();
  });
  EXPECT_EQ(polls, 1);
}

// A tick that adds 1 to both halves: a read or a clear split by it shows halves that differ.
class FastTick : public PlayerClient {
 protected:
  FastTick() {
    machine.SetVector(0x08, [&](pc::Registers&) {
      resident.SetTicks(resident.ticks() + 0x00010001);
      ++ticks_taken;
    });
    // Just slower than the interrupt's own cost: unmasked, one read in 25 would be split.
    machine.timer().SetPeriod(pc::FromNanoseconds(3000), machine.now());
  }
  static bool Whole(std::uint32_t v) { return (v & 0xffff) == v >> 16; }
  int ticks_taken = 0;
};

TEST_F(FastTick, NoTickFallsBetweenTheTwoWordsOfARead) {
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    std::uint32_t last = 0;
    for (int i = 0; i < 2000; ++i) {
      const auto v = static_cast<std::uint32_t>(ReadPlayerTicks());
      ASSERT_TRUE(Whole(v)) << std::hex << v;
      ASSERT_GE(v, last);
      last = v;
    }
  });
  EXPECT_GT(ticks_taken, 500);
}

TEST_F(FastTick, NoTickFallsBetweenTheTwoWordsOfAClear) {
  resident.on_command = [&](std::uint16_t code) {
    // Polls check the counter as it stands after each clear and tick; the script ends the wait.
    EXPECT_TRUE(Whole(resident.ticks())) << std::hex << resident.ticks();
    if (code == 2) resident.SetTicks(0x00190019);
  };
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    for (int i = 0; i < 200; ++i) {
      SyncMusic();
      ASSERT_TRUE(Whole(static_cast<std::uint32_t>(ReadPlayerTicks())));
    }
  });
}

TEST_F(PlayerClient, InterruptsAreMaskedOnlyAcrossTheTwoWords) {
  // A probe every nanosecond measures how long the interrupt flag stays clear.
  pc::Ticks masked = 0;
  bool probing = true;
  std::function<void()> probe = [&] {
    if (!machine.interrupt_flag()) masked += pc::FromNanoseconds(1);
    if (probing) machine.Schedule(machine.now() + pc::FromNanoseconds(1), probe);
  };
  int polls = 0;
  resident.on_command = [&](std::uint16_t code) {
    if (code == 2 && ++polls == 3) resident.SetTicks(25);
  };
  const pc::AccessCosts& costs = machine.costs();
  // Two word accesses and the instruction that sets the flag again, per masked window.
  const pc::Ticks window = 2 * costs.memory + costs.interrupt_flag;
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    machine.Schedule(machine.now(), probe);
    ReadPlayerTicks();
    EXPECT_NEAR(static_cast<double>(masked), static_cast<double>(window),
                static_cast<double>(pc::FromNanoseconds(2)));
    masked = 0;
    SyncMusic();  // two clears and three reads
    probing = false;
  });
  EXPECT_NEAR(static_cast<double>(masked), 5.0 * static_cast<double>(window),
              static_cast<double>(pc::FromNanoseconds(10)));
}

}  // namespace
