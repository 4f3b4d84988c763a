#pragma once
// The intro program: its loading and its entry point. It ends through the runtime's Halt with its
// exit code: 0 after Esc, 1 when the resident player is missing.

#include <cstdint>

// The program as DOS loads it: the variables of every module at the values it starts with, and
// its link map given to the runtime library for the locations of run-time errors. The runtime's
// own state is set up by its start-up, InitSystem, the entry's first call.
namespace intro {

// The lamps' level on a trigger and between triggers, and the bars' steps a pass and passes a
// frame; the picture converter's preview shows them too.
inline constexpr std::uint8_t FlashLevel = 63;
inline constexpr std::uint8_t DimLevel = 30;
inline constexpr std::uint16_t BarLines = 150;
inline constexpr std::uint8_t BarPasses = 8;

void LoadIntro();

void RunIntro();

}  // namespace intro
