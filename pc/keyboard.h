#pragma once
// The keyboard controller, as far as a program sees it.
//
// Registers (ports):
//   60h read  data: the last scan code the keyboard sent (set 1: make code, break = make | 80h).
//             Reading acknowledges and consumes nothing; the byte stays until the next key.
//   64h read  status: bit 0 output buffer full.
//   60h, 64h write  data and commands to the controller: not modelled, ignored.

#include <array>
#include <cstdint>

#include "pc/clock.h"

namespace pc {

class Keyboard {
 public:
  static constexpr std::uint16_t kData = 0x60;
  static constexpr std::uint16_t kStatus = 0x64;

  static constexpr std::array<std::uint16_t, 2> kPorts = {kData, kStatus};
  std::uint8_t ReadPort(std::uint16_t port, Ticks) {
    return port == kData ? ReadData() : ReadStatus();
  }
  void WritePort(std::uint16_t, std::uint8_t, Ticks) {}

  // A scan code arrives from the keyboard; the machine raises IRQ1 for it.
  void Receive(std::uint8_t scan_code) {
    data_ = scan_code;
    full_ = true;
  }
  std::uint8_t ReadData() const { return data_; }
  std::uint8_t ReadStatus() const { return full_ ? 0x01 : 0x00; }

 private:
  std::uint8_t data_ = 0;
  bool full_ = false;
};

// Set 1: a key's break code is its make code with the top bit set.
namespace scan {
inline constexpr std::uint8_t kBreakBit = 0x80;
}  // namespace scan

}  // namespace pc
