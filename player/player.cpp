#include "player/player.h"

#include "hw/hw.h"
#include "pc/machine.h"

namespace player {

bool PlayerPresent;
pc::FarPtr PlayerRecord;
pc::FarPtr PlayerEntry;

void LoadPlayerModule() {
  PlayerPresent = false;
  PlayerRecord = {};
  PlayerEntry = {};
}

namespace {

// The installation check: "VT", "Tr", "ac" asked, three fixed words answered.
constexpr std::uint8_t MultiplexInterrupt = 0x2f;
constexpr std::uint16_t CheckAx = 0x5654;
constexpr std::uint16_t CheckBx = 0x5472;
constexpr std::uint16_t CheckCx = 0x6163;
constexpr std::uint16_t AnswerAx = 0x0000;
constexpr std::uint16_t AnswerBx = 0x3f17;
constexpr std::uint16_t AnswerCx = 0x1343;

// Offsets in the shared record.
constexpr std::uint16_t TriggerFlagsField = 0x0ff;  // + channel
constexpr std::uint16_t EntryField = 0x121;
constexpr std::uint16_t TicksLowField = 0x125;
constexpr std::uint16_t TicksHighField = 0x127;
constexpr std::uint16_t PairFlagField = 0x203;
constexpr std::uint16_t PairFirstField = 0x204;
constexpr std::uint16_t PairSecondField = 0x205;
constexpr std::uint16_t ValueField = 0x206;
constexpr std::uint16_t FinalFlagField = 0x207;

enum class PlayerCommand : std::uint16_t { Begin = 0, End = 1, Poll = 2, Sync = 3 };

constexpr std::int32_t SyncTicks = 25;  // half a second of the player's 50 Hz

pc::FarPtr RecordField(std::uint16_t Offset) {
  return PlayerRecord + Offset;  // the offset wraps in 16 bits, as an address would
}

void CallPlayer(PlayerCommand Command) {
  pc::Current().FarCall(PlayerEntry, static_cast<std::uint16_t>(Command));
}

// Both words with interrupts masked, so the player's tick cannot fall between them.
void ClearPlayerTicks() {
  pc::Machine& Machine = pc::Current();
  hw::DisableInterrupts();
  Machine.WriteWord(RecordField(TicksLowField), 0);
  Machine.WriteWord(RecordField(TicksHighField), 0);
  hw::EnableInterrupts();
}

}  // namespace

bool DetectPlayer() {
  pc::Machine& Machine = pc::Current();
  pc::Registers Regs;
  Regs.ax = CheckAx;
  Regs.bx = CheckBx;
  Regs.cx = CheckCx;
  Regs.es = 0x0000;
  Regs.di = 0x0000;
  Machine.Interrupt(MultiplexInterrupt, Regs);
  // Tested in this order, each on all 16 bits; the first that fails decides.
  const bool Found = Regs.ax == AnswerAx && Regs.bx == AnswerBx && Regs.cx == AnswerCx;
  if (Found) {
    const pc::FarPtr Answer{static_cast<std::uint16_t>(Regs.di - 4), Regs.es};
    PlayerRecord = Machine.ReadFarPtr(Answer);
    PlayerEntry = Machine.ReadFarPtr(RecordField(EntryField));
  }
  PlayerPresent = Found;
  return Found;
}

void PlayerBegin() {
  if (PlayerPresent) CallPlayer(PlayerCommand::Begin);
}

void PlayerEnd() {
  if (PlayerPresent) CallPlayer(PlayerCommand::End);
}

void PlayerPoll() {
  if (PlayerPresent) CallPlayer(PlayerCommand::Poll);
}

void SyncMusic() {
  if (!PlayerPresent) return;
  CallPlayer(PlayerCommand::Sync);
  ClearPlayerTicks();
  // No time-out: the player's tick is what ends the wait. A round changes nothing but the
  // clock unless the player's tick or another interrupt comes (the poll reads the controls,
  // which only the intro writes), so the machine may charge the rounds in between at once.
  pc::Current().RepeatUntil([] {
    PlayerPoll();
    return ReadPlayerTicks() >= SyncTicks;
  });
  ClearPlayerTicks();
}

std::int32_t ReadPlayerTicks() {
  if (!PlayerPresent) return 0;
  pc::Machine& Machine = pc::Current();
  hw::DisableInterrupts();
  const std::uint16_t Low = Machine.ReadWord(RecordField(TicksLowField));
  const std::uint16_t High = Machine.ReadWord(RecordField(TicksHighField));
  hw::EnableInterrupts();
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(High) << 16 | Low);
}

void SetPlayerPair(std::uint8_t First, std::uint8_t Second) {
  if (!PlayerPresent) return;
  pc::Machine& Machine = pc::Current();
  Machine.WriteByte(RecordField(PairFlagField), 1);
  Machine.WriteByte(RecordField(PairFirstField), First);
  Machine.WriteByte(RecordField(PairSecondField), Second);
}

void SetPlayerValue(std::uint8_t Value) {
  if (PlayerPresent) pc::Current().WriteByte(RecordField(ValueField), Value);
}

void SetFinalFlag() {
  if (PlayerPresent) pc::Current().WriteByte(RecordField(FinalFlagField), 1);
}

bool TakeTrigger(std::uint8_t Channel) {
  if (!PlayerPresent) return false;
  pc::Machine& Machine = pc::Current();
  const pc::FarPtr Flag = RecordField(static_cast<std::uint16_t>(TriggerFlagsField + Channel));
  if (Machine.ReadByte(Flag) == 0) return false;
  // A setting by the player between the test and the clear is taken with this one.
  Machine.WriteByte(Flag, 0);
  return true;
}

}  // namespace player
