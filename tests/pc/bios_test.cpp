/*
 * Drives the BIOS of a whole Machine through interrupt 10h and key presses, then looks for the
 * results where a program would find them: in video memory and the BIOS data area. Each test
 * builds its own Machine, so cursor, mode and key buffer start afresh.
 */
#include "pc/bios.h"

#include <gtest/gtest.h>

#include "pc/font.h"
#include "pc/machine.h"

namespace pc {
namespace {

void Teletype(Machine& m, const char* text, std::uint8_t color = 0x0f) {
  for (; *text; ++text) {
    Registers r;
    // The cast keeps a negative char from spreading ones into AH, which holds the function number
    // 0Eh.
    r.ax = static_cast<std::uint16_t>(0x0e00 | static_cast<std::uint8_t>(*text));
    r.bx = color;
    m.Interrupt(0x10, r);
  }
}

TEST(Bios, TeletypeInTextModeWritesCharactersAndKeepsTheCursor) {
  Machine m;
  Teletype(m, "Hi\r\nA");
  // The attribute stays 07h although Teletype passes 0fh: the colour has no effect in text mode.
  EXPECT_EQ(m.memory().Read16(memory_map::kTextMemory), 0x0700 | 'H');
  EXPECT_EQ(m.memory().Read16(memory_map::kTextMemory + 2), 0x0700 | 'i');
  EXPECT_EQ(m.memory().Read16(memory_map::kTextMemory + 160), 0x0700 | 'A');
  EXPECT_EQ(m.bios().cursor_row(), 1);
  EXPECT_EQ(m.bios().cursor_column(), 1);
  EXPECT_EQ(m.vga().cursor(), 81);
}

TEST(Bios, TextModeScrollsAtTheBottom) {
  Machine m;
  Teletype(m, "top");
  // From row 0, 24 line feeds reach the bottom row and the 25th scrolls.
  for (int i = 0; i < 25; ++i) Teletype(m, "\r\n");
  EXPECT_EQ(m.bios().cursor_row(), 24);
  EXPECT_EQ(m.memory().Read8(memory_map::kTextMemory), ' ');  // "top" scrolled off
}

TEST(Bios, TeletypeInMode13DrawsEightByEightGlyphsOnBackgroundZero) {
  Machine m;
  Registers r;
  r.ax = 0x0013;
  m.Interrupt(0x10, r);
  EXPECT_EQ(m.memory().Read8(bios_data::kVideoMode), 0x13);
  Teletype(m, "AB", 15);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      const std::uint8_t ch = x < 8 ? 'A' : 'B';
      // Bit 7 is the leftmost dot: x = 0 shifts by 7, x = 15 by 0.
      const bool lit = (kFont8x8[ch][y] >> (7 - x % 8)) & 1;
      EXPECT_EQ(m.memory().Read8(memory_map::kGraphicsMemory + y * 320 + x), lit ? 15 : 0);
    }
  EXPECT_EQ(m.bios().cursor_column(), 2);
  // 40 columns: the 41st character goes to the next row.
  for (int i = 0; i < 38; ++i) Teletype(m, "x");
  Teletype(m, "y");
  EXPECT_EQ(m.bios().cursor_row(), 1);
  EXPECT_EQ(m.bios().cursor_column(), 1);
}

TEST(Bios, ModeSetCountsOnlyTheProgramsCalls) {
  Machine m;
  EXPECT_EQ(m.bios().mode_sets(), 0u);
  Registers r;
  r.ax = 0x0003;
  m.Interrupt(0x10, r);
  EXPECT_EQ(m.bios().mode_sets(), 1u);
}

TEST(Bios, KeyboardInterruptFillsTheTypeAheadBuffer) {
  Machine m;
  m.PressKey(0x1e);  // a
  m.In(0x60);        // the interrupt is taken at the next access
  m.PressKey(0x9e);
  m.In(0x60);
  m.PressKey(0x01);  // Esc
  m.In(0x60);
  // Two entries of two bytes each; the release code 9eh adds none.
  EXPECT_EQ(m.memory().Read16(bios_data::kKeyboardTail), 0x1e + 4);
  EXPECT_EQ(m.memory().Read16(memory_map::kBiosData + 0x1e), 0x1e61);
  EXPECT_EQ(m.memory().Read16(memory_map::kBiosData + 0x20), 0x011b);
}

}  // namespace
}  // namespace pc
