#pragma once
// The window's keys as a PC keyboard sends them: scan code set 1, by the key's position (an SDL
// scancode), whatever the desktop's layout. A key sends its make code going down and the make
// code with bit 7 set coming up; the grey keys of the enhanced keyboard put E0h before each.

#include <SDL.h>

#include "host/core/key_queue.h"

namespace host {

// The bytes the keyboard sends when `key` goes down (release false) or up; none (count 0) for a
// key the PC keyboard does not have.
ScanCodes Set1Codes(SDL_Scancode key, bool release);

}  // namespace host
