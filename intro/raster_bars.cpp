#include "intro/raster_bars.h"

#include "hw/hw.h"

namespace intro {

// A ramp from dark to bright red with green and blue at about half, a plateau, a short fall.
const std::array<BarColor, 28> BarColors = {{
    {4, 2, 2},    {8, 4, 4},    {12, 6, 6},   {16, 8, 8},   {20, 10, 10}, {24, 12, 12},
    {28, 14, 14}, {32, 16, 16}, {36, 18, 18}, {40, 20, 20}, {44, 22, 22}, {48, 24, 24},
    {52, 26, 26}, {52, 26, 26}, {56, 28, 28}, {56, 28, 28}, {60, 30, 30}, {60, 30, 30},
    {60, 30, 30}, {63, 33, 33}, {63, 33, 33}, {63, 33, 33}, {63, 33, 33}, {63, 33, 33},
    {60, 30, 30}, {56, 28, 28}, {52, 26, 26}, {48, 24, 24},
}};

static_assert(sizeof(BarColor) == 3, "the table is read as consecutive bytes");

namespace {

// One scan-line step: index and red and green go out before the wait, so that the blue write,
// which makes the DAC take the colour, is the only port access between seeing the blanking
// begin and the change.
const std::uint8_t* DoScanLineStep(const std::uint8_t* ReadPosition) {
  hw::PortOut(hw::DacWriteIndex, 0);
  hw::PortOut(hw::DacData, *ReadPosition++);
  hw::PortOut(hw::DacData, *ReadPosition++);
  hw::WaitForStatus(hw::DisplayDisabled, 0);
  hw::WaitForStatus(hw::DisplayDisabled, hw::DisplayDisabled);
  hw::PortOut(hw::DacData, *ReadPosition++);
  return ReadPosition;
}

}  // namespace

void DrawRasterBars(const BarColor* Table, std::uint16_t Lines, std::uint8_t Passes) {
  hw::DisableInterrupts();
  std::uint8_t PassesLeft = Passes;
  do {
    std::uint8_t NextRunLength = 1;
    std::uint16_t LinesLeftInPass = Lines;
    bool PassEnded = false;
    while (!PassEnded) {
      std::uint8_t LinesLeftInRun = NextRunLength;
      ++NextRunLength;
      // The read position walks the table byte by byte, across entries.
      const std::uint8_t* ReadPosition = reinterpret_cast<const std::uint8_t*>(Table);
      for (;;) {
        ReadPosition = DoScanLineStep(ReadPosition);
        if (--LinesLeftInPass == 0) {
          PassEnded = true;  // also in the middle of a run
          break;
        }
        if (--LinesLeftInRun == 0) break;
      }
    }
  } while (--PassesLeft != 0);
  hw::EnableInterrupts();
}

}  // namespace intro
