#pragma once
// The programmable interrupt controller (an 8259A, the master of a PC/AT; nothing is cascaded on
// this machine): eight request lines, IRQ n delivered through vector 08h + n, line 0 first.
//
// Registers (ports):
//   20h write  OCW2, bits 4-3 = 00b: 20h non-specific end of interrupt (the highest line in
//              service), 60h + n specific end of interrupt of line n; other commands ignored
//              OCW3, bits 4-3 = 01b: bits 1-0 = 10b IRR, 11b ISR on the next read of 20h
//   20h read   the interrupt request register (IRR) or the in-service register (ISR), as OCW3
//              chose (IRR at power-on)
//   21h r/w    the interrupt mask register (IMR): a set bit masks its line
//
// A request is an edge: raised again before it was taken, it stays one request (timer ticks
// missed meanwhile collapse into one). A request is delivered when it is not masked and no line of
// equal or higher priority is in service (fully nested mode). The handlers of this machine are
// native and end with the interrupt, so the machine sends the end of interrupt at their return
// when a handler did not send its own.

#include <array>
#include <bit>
#include <cstdint>

#include "pc/clock.h"

namespace pc {

class Pic {
 public:
  static constexpr std::uint16_t kCommand = 0x20;
  static constexpr std::uint16_t kData = 0x21;
  static constexpr std::uint8_t kVectorBase = 0x08;
  static constexpr int kNoLine = -1;

  static constexpr std::array<std::uint16_t, 2> kPorts = {kCommand, kData};
  std::uint8_t ReadPort(std::uint16_t port, Ticks now);
  void WritePort(std::uint16_t port, std::uint8_t value, Ticks now);

  void Raise(int line) { io_.request = static_cast<std::uint8_t>(io_.request | 1 << line); }
  // The line the CPU would be interrupted by now, or kNoLine.
  int Pending() const {
    // The lines above the highest priority in service: all of them when none is.
    const unsigned in_service = io_.in_service;
    const unsigned above = (in_service & (0u - in_service)) - 1u;
    const unsigned ready = io_.request & ~io_.mask & above;
    return ready ? std::countr_zero(ready) : kNoLine;
  }
  // Interrupt acknowledge: the line's request goes in service.
  void Acknowledge(int line) {
    io_.request = static_cast<std::uint8_t>(io_.request & ~(1 << line));
    io_.in_service = static_cast<std::uint8_t>(io_.in_service | 1 << line);
  }
  void EndOfInterrupt(int line) {
    io_.in_service = static_cast<std::uint8_t>(io_.in_service & ~(1 << line));
  }

  bool requested(int line) const { return io_.request >> line & 1; }
  bool in_service(int line) const { return io_.in_service >> line & 1; }
  std::uint8_t mask() const { return io_.mask; }

 private:
  struct Io {
    std::uint8_t request = 0;     // IRR
    std::uint8_t in_service = 0;  // ISR
    std::uint8_t mask = 0;        // IMR: the BIOS leaves every line of this machine open
    bool read_in_service = false;
  } io_;
};

}  // namespace pc
