#pragma once
// A resident program that answers the installation check like the player and whose triggers the
// test sets: enough for the intro to run, with full control of the flashes.

#include <cstdint>
#include <functional>
#include <vector>

#include "pc/machine.h"

namespace e2e {

// A resident program that answers the installation check like the player and whose triggers the
// test sets: enough for the intro to run, with full control of the flashes.
class ScriptedPlayer {
 public:
  static constexpr std::uint16_t kSegment = 0x0c00;
  static constexpr pc::FarPtr kRecord = {0x0100, kSegment};

  explicit ScriptedPlayer(pc::Machine& m) : m_(m) {
    pc::Memory& mem = m.memory();
    mem.WriteFarPtr(pc::FarPtr{0x0010, kSegment}.linear(), kRecord);
    mem.WriteFarPtr((kRecord + 0x121).linear(), {0x0020, kSegment});
    m.RegisterFarEntry({0x0020, kSegment},
                       [this](std::uint16_t code) { commands.push_back(code); });
    m.SetVector(0x2f, [](pc::Registers& r) {
      if (r.ax != 0x5654 || r.bx != 0x5472 || r.cx != 0x6163) return;
      r.ax = 0;
      r.bx = 0x3f17;
      r.cx = 0x1343;
      r.es = kSegment;
      r.di = 0x0014;
    });
    m.SetVector(0x08, [this](pc::Registers&) {
      pc::Memory& memory = m_.memory();
      const std::uint32_t at = (kRecord + 0x125).linear();
      memory.Write16(at, static_cast<std::uint16_t>(memory.Read16(at) + 1));
    });
    m.timer().SetPeriod(pc::kTicksPerSecond / 50, m.now());
  }
  // Calls `each` at every 1/70 s of virtual time from now on.
  void Every(pc::Ticks period, std::function<void()> each) {
    m_.Schedule(m_.now() + period, [this, period, each] {
      each();
      Every(period, each);
    });
  }
  void SetTrigger(int channel) { m_.memory().Write8((kRecord + 0xff + channel).linear(), 1); }

  std::vector<std::uint16_t> commands;

 private:
  pc::Machine& m_;
};

}  // namespace e2e
