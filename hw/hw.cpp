/*
 * Forwards the intro's port, interrupt and video memory accesses to the machine that pc::Current()
 * gives at the time of the call, and keeps no state of its own.
 */
#include "hw/hw.h"

#include "pc/machine.h"

namespace hw {

std::uint8_t PortIn(std::uint16_t Port) {
  return pc::Current().In(Port);
}

void PortOut(std::uint16_t Port, std::uint8_t Value) {
  pc::Current().Out(Port, Value);
}

void WaitForStatus(std::uint8_t Mask, std::uint8_t Value) {
  pc::Current().InUntil(InputStatus1, Mask, Value);
}

void DisableInterrupts() {
  pc::Current().DisableInterrupts();
}

void EnableInterrupts() {
  pc::Current().EnableInterrupts();
}

void SetVideoMode(std::uint8_t Mode) {
  pc::Registers Regs;
  Regs.ax = Mode;  // AH = 00h
  pc::Current().Interrupt(0x10, Regs);
}

void WriteVideo(std::uint16_t Offset, std::uint8_t Value) {
  // FarPtr takes the offset first, then the segment: Offset 10h becomes A000:0010, linear A0010h.
  pc::Current().WriteByte({Offset, VideoSegment}, Value);
}

void FillVideo(std::uint16_t Offset, std::uint16_t Count, std::uint8_t Value) {
  pc::Current().Fill({Offset, VideoSegment}, Count, Value);
}

std::uint8_t ReadKeyboard() {
  return PortIn(KeyboardData);
}

}  // namespace hw
