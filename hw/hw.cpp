#include "hw/hw.h"

#include "pc/machine.h"

namespace hw {

std::uint8_t PortIn(std::uint16_t port) {
  return pc::Current().In(port);
}

void PortOut(std::uint16_t port, std::uint8_t value) {
  pc::Current().Out(port, value);
}

void DisableInterrupts() {
  pc::Current().DisableInterrupts();
}

void EnableInterrupts() {
  pc::Current().EnableInterrupts();
}

void SetVideoMode(std::uint8_t mode) {
  pc::Registers regs;
  regs.ax = mode;  // AH = 00h
  pc::Current().Interrupt(0x10, regs);
}

void WriteVideo(std::uint16_t offset, std::uint8_t value) {
  pc::Current().WriteByte({offset, kVideoSegment}, value);
}

void FillVideo(std::uint16_t offset, std::uint16_t count, std::uint8_t value) {
  pc::Current().Fill({offset, kVideoSegment}, count, value);
}

std::uint8_t ReadKeyboard() {
  return PortIn(kKeyboardData);
}

}  // namespace hw
