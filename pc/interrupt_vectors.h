#pragma once
// The real-mode interrupt vector table, 0000:0000-03FFh: what runs for each of the 256 vectors.
// The handlers are native code of the platform (BIOS, DOS, a resident program) or of the program;
// an empty vector is a bare IRET.

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

#include "pc/cpu.h"

namespace pc {

class InterruptVectors {
 public:
  using Handler = std::function<void(Registers&)>;

  // Returns the handler that was there, so that a new one can chain to it.
  Handler Set(std::uint8_t vector, Handler handler) {
    return std::exchange(table_[vector], std::move(handler));
  }
  void Dispatch(std::uint8_t vector, Registers& regs) const {
    if (table_[vector]) table_[vector](regs);
  }

 private:
  std::array<Handler, 256> table_;
};

}  // namespace pc
