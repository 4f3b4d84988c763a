#pragma once
// A key of a script: pressed, released or Ctrl-Break at a virtual time since power-on.

#include <cstdint>

#include "pc/clock.h"

namespace host {

struct KeyEvent {
  enum class Kind { kPress, kRelease, kBreak };  // kBreak: Ctrl-Break for DOS
  pc::Ticks at = 0;
  Kind kind = Kind::kPress;
  std::uint8_t scan_code = 0;  // set 1 make code
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

}  // namespace host
