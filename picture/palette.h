#pragma once
// The picture's colours and the two operations on the VGA's colour table (the DAC).
//
// The three tables hold the loaded picture's palette as 6-bit components, entry i of each being
// palette index i; the PCX loader fills them, ApplyPalette copies them into the DAC. They start
// out zero (LoadPaletteModule), so until a picture is loaded they describe 256 black entries.

#include <array>
#include <cstdint>

namespace picture {

extern std::array<std::uint8_t, 256> PaletteRed;
extern std::array<std::uint8_t, 256> PaletteGreen;
extern std::array<std::uint8_t, 256> PaletteBlue;

// The tables as the program is loaded: all zero.
void LoadPaletteModule();

// Sets one DAC entry with exactly four port writes: the index to 3C8h, then red, green and blue
// to 3C9h. The values go out unchanged (no masking to 6 bits), with no wait for the retrace.
void SetColor(std::uint8_t Index, std::uint8_t Red, std::uint8_t Green, std::uint8_t Blue);

// Copies all 256 entries of the tables into the DAC, index 0 first and 255 last.
void ApplyPalette();

}  // namespace picture
