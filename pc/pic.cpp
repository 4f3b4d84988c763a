/*
 * Turns port accesses into reads and updates of the register state that Pending() consults; a mask
 * or end-of-interrupt write may free a waiting request, but delivering it is left to the caller.
 */
#include "pc/pic.h"

#include <bit>

namespace pc {

namespace {

constexpr std::uint8_t kSelectBits = 0x18;  // bits 4-3: which command word
constexpr std::uint8_t kOcw2 = 0x00;
constexpr std::uint8_t kOcw3 = 0x08;
constexpr std::uint8_t kNonSpecificEoi = 0x20;
constexpr std::uint8_t kSpecificEoi = 0x60;   // + line
constexpr std::uint8_t kReadRegister = 0x02;  // OCW3 bit 1: bit 0 chooses
constexpr std::uint8_t kReadIsr = 0x01;

}  // namespace

std::uint8_t Pic::ReadPort(std::uint16_t port, Ticks) {
  if (port == kData) return io_.mask;
  return io_.read_in_service ? io_.in_service : io_.request;
}

void Pic::WritePort(std::uint16_t port, std::uint8_t value, Ticks) {
  if (port == kData) {
    io_.mask = value;
    return;
  }
  switch (value & kSelectBits) {
    case kOcw2:
      // The lowest set bit is the highest-priority line; zero is excluded because its count, the
      // full width of unsigned, is no valid shift.
      if (value == kNonSpecificEoi && io_.in_service)
        EndOfInterrupt(std::countr_zero(unsigned{io_.in_service}));
      else if ((value & 0xf8) == kSpecificEoi)
        EndOfInterrupt(value & 0x07);
      break;
    case kOcw3:
      // Without bit 1 the earlier choice stands.
      if (value & kReadRegister) io_.read_in_service = value & kReadIsr;
      break;
  }
}

}  // namespace pc
