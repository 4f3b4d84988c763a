/*
 * Translates SDL's key positions into the bytes a PC keyboard sends in scan code set 1. Set1Codes
 * handles Print Screen and Pause itself, as their sequences fit no pattern; other keys go through
 * KeyOf, which gives a make code and whether a prefix precedes it. The result depends only on the
 * arguments: no state is kept between calls, and a key without a code yields a count of 0.
 */
#include "host/window/key_map.h"

namespace host {

namespace {

// A key's make code without its prefix; the break code is derived from it in Set1Codes.
struct Set1Key {
  std::uint8_t make = 0;  // 0: no such key
  bool extended = false;
};

Set1Key KeyOf(SDL_Scancode key) {
  // SDL numbers the letters in alphabetical order without gaps, so the difference is the index: D
  // is 3 and gives 0x20.
  if (key >= SDL_SCANCODE_A && key <= SDL_SCANCODE_Z) {
    // Letters by their place on the three rows of a US keyboard.
    static constexpr std::uint8_t kLetters[26] = {
        0x1e, 0x30, 0x2e, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1f, 0x14, 0x16, 0x2f, 0x11, 0x2d, 0x15, 0x2c};
    return {kLetters[key - SDL_SCANCODE_A]};
  }
  // SDL puts 0 after 9, as the keyboard does, so 0 is at offset 9 and gives 0x0b.
  if (key >= SDL_SCANCODE_1 && key <= SDL_SCANCODE_0)  // 1 to 9, then 0
    return {static_cast<std::uint8_t>(0x02 + (key - SDL_SCANCODE_1))};
  // F10 gives 0x3b + 9 = 0x44. F11 and F12 do not continue the run and are in the switch.
  if (key >= SDL_SCANCODE_F1 && key <= SDL_SCANCODE_F10)
    return {static_cast<std::uint8_t>(0x3b + (key - SDL_SCANCODE_F1))};
  switch (key) {
    case SDL_SCANCODE_ESCAPE: return {0x01};
    case SDL_SCANCODE_MINUS: return {0x0c};
    case SDL_SCANCODE_EQUALS: return {0x0d};
    case SDL_SCANCODE_BACKSPACE: return {0x0e};
    case SDL_SCANCODE_TAB: return {0x0f};
    case SDL_SCANCODE_LEFTBRACKET: return {0x1a};
    case SDL_SCANCODE_RIGHTBRACKET: return {0x1b};
    case SDL_SCANCODE_RETURN: return {0x1c};
    case SDL_SCANCODE_LCTRL: return {0x1d};
    case SDL_SCANCODE_SEMICOLON: return {0x27};
    case SDL_SCANCODE_APOSTROPHE: return {0x28};
    case SDL_SCANCODE_GRAVE: return {0x29};
    case SDL_SCANCODE_LSHIFT: return {0x2a};
    case SDL_SCANCODE_BACKSLASH: return {0x2b};
    case SDL_SCANCODE_NONUSHASH: return {0x2b};  // the same key on an ISO keyboard
    case SDL_SCANCODE_COMMA: return {0x33};
    case SDL_SCANCODE_PERIOD: return {0x34};
    case SDL_SCANCODE_SLASH: return {0x35};
    case SDL_SCANCODE_RSHIFT: return {0x36};
    case SDL_SCANCODE_KP_MULTIPLY: return {0x37};
    case SDL_SCANCODE_LALT: return {0x38};
    case SDL_SCANCODE_SPACE: return {0x39};
    case SDL_SCANCODE_CAPSLOCK: return {0x3a};
    case SDL_SCANCODE_NUMLOCKCLEAR: return {0x45};
    case SDL_SCANCODE_SCROLLLOCK: return {0x46};
    case SDL_SCANCODE_KP_7: return {0x47};
    case SDL_SCANCODE_KP_8: return {0x48};
    case SDL_SCANCODE_KP_9: return {0x49};
    case SDL_SCANCODE_KP_MINUS: return {0x4a};
    case SDL_SCANCODE_KP_4: return {0x4b};
    case SDL_SCANCODE_KP_5: return {0x4c};
    case SDL_SCANCODE_KP_6: return {0x4d};
    case SDL_SCANCODE_KP_PLUS: return {0x4e};
    case SDL_SCANCODE_KP_1: return {0x4f};
    case SDL_SCANCODE_KP_2: return {0x50};
    case SDL_SCANCODE_KP_3: return {0x51};
    case SDL_SCANCODE_KP_0: return {0x52};
    case SDL_SCANCODE_KP_PERIOD: return {0x53};
    case SDL_SCANCODE_NONUSBACKSLASH: return {0x56};
    case SDL_SCANCODE_F11: return {0x57};
    case SDL_SCANCODE_F12: return {0x58};
    // The enhanced keyboard's grey keys.
    case SDL_SCANCODE_KP_ENTER: return {0x1c, true};
    // These share make codes with older keys, and only the flag tells them apart: right Ctrl has
    // left Ctrl's 0x1d, and Home has keypad 7's 0x47.
    case SDL_SCANCODE_RCTRL: return {0x1d, true};
    case SDL_SCANCODE_KP_DIVIDE: return {0x35, true};
    case SDL_SCANCODE_RALT: return {0x38, true};
    case SDL_SCANCODE_HOME: return {0x47, true};
    case SDL_SCANCODE_UP: return {0x48, true};
    case SDL_SCANCODE_PAGEUP: return {0x49, true};
    case SDL_SCANCODE_LEFT: return {0x4b, true};
    case SDL_SCANCODE_RIGHT: return {0x4d, true};
    case SDL_SCANCODE_END: return {0x4f, true};
    case SDL_SCANCODE_DOWN: return {0x50, true};
    case SDL_SCANCODE_PAGEDOWN: return {0x51, true};
    case SDL_SCANCODE_INSERT: return {0x52, true};
    case SDL_SCANCODE_DELETE: return {0x53, true};
    case SDL_SCANCODE_LGUI: return {0x5b, true};
    case SDL_SCANCODE_RGUI: return {0x5c, true};
    case SDL_SCANCODE_APPLICATION: return {0x5d, true};
    // make stays 0, which Set1Codes takes as nothing to send.
    default: return {};
  }
}

}  // namespace

ScanCodes Set1Codes(SDL_Scancode key, bool release) {
  ScanCodes codes;
  // Appends without checking for room: the longest sequence, that of Pause, is six bytes, so
  // `bytes` must hold at least that many.
  auto add = [&codes](std::uint8_t byte) { codes.bytes[codes.count++] = byte; };
  switch (key) {
    // The release undoes the press in reverse order: 0xb7 is 0x37 with the top bit set, then 0xaa
    // is 0x2a with it.
    case SDL_SCANCODE_PRINTSCREEN:
      // Sent as a fake left shift around the key, as the enhanced keyboard does.
      for (std::uint8_t byte : release ? std::array<std::uint8_t, 4>{0xe0, 0xb7, 0xe0, 0xaa}
                                       : std::array<std::uint8_t, 4>{0xe0, 0x2a, 0xe0, 0x37})
        add(byte);
      return codes;
    // The six bytes are the press, 0x1d 0x45, and its release, 0x9d 0xc5, each after 0xe1.
    case SDL_SCANCODE_PAUSE:
      // Make and break at once on the way down; nothing on the way up.
      if (!release)
        for (std::uint8_t byte : {0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5}) add(byte);
      return codes;
    default: break;
  }
  const Set1Key k = KeyOf(key);
  if (k.make == 0) return codes;
  // The prefix goes ahead of both press and release.
  if (k.extended) add(kExtendedPrefix);
  // A release is the make code with the top bit set: Up sends 0x48 going down and 0xc8 coming up.
  add(release ? static_cast<std::uint8_t>(k.make | 0x80) : k.make);
  return codes;
}

}  // namespace host
