#include "host/window/key_map.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "host/core/key_combo.h"

namespace host {
namespace {

ScanCodes Codes(std::vector<std::uint8_t> bytes) {
  ScanCodes c;
  for (std::uint8_t b : bytes) c.bytes[c.count++] = b;
  return c;
}

TEST(Set1Codes, MakeAndBreakCodesOfAnEnhancedKeyboard) {
  struct Case {
    SDL_Scancode key;
    bool release;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {SDL_SCANCODE_ESCAPE, false, {0x01}},
      {SDL_SCANCODE_ESCAPE, true, {0x81}},
      {SDL_SCANCODE_A, false, {0x1e}},
      {SDL_SCANCODE_A, true, {0x9e}},
      {SDL_SCANCODE_Z, false, {0x2c}},
      {SDL_SCANCODE_1, false, {0x02}},
      {SDL_SCANCODE_0, false, {0x0b}},
      {SDL_SCANCODE_RETURN, false, {0x1c}},
      {SDL_SCANCODE_SPACE, true, {0xb9}},
      {SDL_SCANCODE_F10, false, {0x44}},
      {SDL_SCANCODE_F11, false, {0x57}},
      {SDL_SCANCODE_KP_8, false, {0x48}},  // the keypad's up, without E0h
      {SDL_SCANCODE_UP, false, {0xe0, 0x48}},
      {SDL_SCANCODE_UP, true, {0xe0, 0xc8}},
      {SDL_SCANCODE_KP_ENTER, false, {0xe0, 0x1c}},
      {SDL_SCANCODE_RCTRL, true, {0xe0, 0x9d}},
      {SDL_SCANCODE_PRINTSCREEN, false, {0xe0, 0x2a, 0xe0, 0x37}},
      {SDL_SCANCODE_PRINTSCREEN, true, {0xe0, 0xb7, 0xe0, 0xaa}},
      {SDL_SCANCODE_PAUSE, false, {0xe1, 0x1d, 0x45, 0xe1, 0x9d, 0xc5}},
      {SDL_SCANCODE_PAUSE, true, {}},
      {SDL_SCANCODE_F13, false, {}},  // not on a PC keyboard
  };
  for (const Case& c : cases)
    EXPECT_EQ(Set1Codes(c.key, c.release), Codes(c.bytes))
        << SDL_GetScancodeName(c.key) << (c.release ? " up" : " down");
}

// Two keys with one code would be one key to the program.
TEST(Set1Codes, EveryKeyHasItsOwnCode) {
  std::set<std::vector<std::uint8_t>> seen;
  int keys = 0;
  for (int k = 0; k < SDL_NUM_SCANCODES; ++k) {
    const auto key = static_cast<SDL_Scancode>(k);
    if (key == SDL_SCANCODE_NONUSHASH) continue;  // the ISO keyboard's backslash position
    const ScanCodes make = Set1Codes(key, false);
    if (make.count == 0) continue;
    ++keys;
    const std::vector<std::uint8_t> bytes(make.bytes.begin(), make.bytes.begin() + make.count);
    EXPECT_TRUE(seen.insert(bytes).second) << SDL_GetScancodeName(key);
    if (key != SDL_SCANCODE_PAUSE && key != SDL_SCANCODE_PRINTSCREEN) {
      EXPECT_LT(bytes.back(), 0x80) << SDL_GetScancodeName(key);
      EXPECT_EQ(Set1Codes(key, true).bytes[make.count - 1], bytes.back() | 0x80);
    }
  }
  EXPECT_EQ(keys, 105);  // the 102 keys of an enhanced ISO keyboard, two Windows keys and Menu
}

// The window finds each key a binding may name among SDL's, by its name.
TEST(KeyBindings, EveryBindableKeyIsOneOfSdls) {
  for (const char* name : BindableKeys())
    EXPECT_NE(SDL_GetScancodeFromName(name), SDL_SCANCODE_UNKNOWN) << name;
}

}  // namespace
}  // namespace host
