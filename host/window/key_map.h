#pragma once
// The window's keys as a PC keyboard sends them: scan code set 1, by the key's position (an SDL
// scancode), whatever the desktop's layout. A key sends its make code going down and the make
// code with bit 7 set coming up; the grey keys of the enhanced keyboard put E0h before each.

#include <SDL.h>

#include <array>
#include <cstdint>

namespace host {

struct ScanCodes {
  std::array<std::uint8_t, 6> bytes{};
  int count = 0;  // 0: the PC keyboard has no such key
  friend bool operator==(const ScanCodes&, const ScanCodes&) = default;
};

inline constexpr std::uint8_t kExtendedPrefix = 0xe0;

// The bytes the keyboard sends when `key` goes down (release false) or up.
ScanCodes Set1Codes(SDL_Scancode key, bool release);

}  // namespace host
