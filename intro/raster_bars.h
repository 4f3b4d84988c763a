#pragma once
// The raster bars: palette entry 0 reprogrammed in every blanking interval from a table of
// colours, as runs of growing length that each climb the table from its first entry.

#include <array>
#include <cstdint>

namespace intro {

using BarColor = std::array<std::uint8_t, 3>;  // red, green, blue; 6-bit DAC intensities

extern const std::array<BarColor, 28> BarColors;

// Lines: scan-line steps a pass, at least 1 and at most N(N+3)/2 for a table of N entries.
// Passes: 0 stands for 256. Interrupts are masked for the whole call and enabled on return.
void DrawRasterBars(const BarColor* Table, std::uint16_t Lines, std::uint8_t Passes);

}  // namespace intro
