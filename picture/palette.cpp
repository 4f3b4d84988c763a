#include "picture/palette.h"

#include "hw/hw.h"

namespace picture {

std::array<std::uint8_t, 256> PaletteRed;
std::array<std::uint8_t, 256> PaletteGreen;
std::array<std::uint8_t, 256> PaletteBlue;

void LoadPaletteModule() {
  PaletteRed.fill(0);
  PaletteGreen.fill(0);
  PaletteBlue.fill(0);
}

void SetColor(std::uint8_t Index, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue) {
  // The write index is set on every call: nothing may rely on where an earlier write left it.
  hw::PortOut(hw::DacWriteIndex, Index);
  hw::PortOut(hw::DacData, Red);
  hw::PortOut(hw::DacData, Green);
  hw::PortOut(hw::DacData, Blue);
}

void ApplyPalette() {
  // A byte-wide index: the end test comes after the call and before the increment, so the index
  // never has to reach 256.
  std::uint8_t Index = 0;
  for (;;) {
    SetColor(Index, PaletteRed[Index], PaletteGreen[Index], PaletteBlue[Index]);
    if (Index == 255) break;
    ++Index;
  }
}

}  // namespace picture
