#pragma once
// Code page 437, the character set of the PC's BIOS fonts, as Unicode.

#include <cstdint>

namespace fontgen {

// The character a CP437 code shows: the graphic symbols for the control codes 01h-1Fh and 7Fh
// (what the BIOS draws for them), U+0000 for 00h, which the BIOS draws blank.
char32_t Cp437ToUnicode(std::uint8_t code);

}  // namespace fontgen
