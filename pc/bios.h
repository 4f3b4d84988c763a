#pragma once
// The BIOS services a program of this machine uses, and the data area they keep.
//
//   int 08h  timer tick: counts 0040:006Ch
//   int 09h  keyboard: make codes go into the type-ahead buffer at 0040:001Eh, nothing empties it
//   int 10h  video: AH=00h set mode (03h, 13h; AL bit 7 keeps video memory), 02h/03h cursor,
//            0Eh teletype output (BL: foreground in graphics modes), 0Fh current mode
//
// The glyphs are free fonts compiled in at build time: 8×16 cells for text mode, 8×8 cells
// (40×25 of them) in mode 13h, drawn on background 0.

#include <cstdint>

#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/interrupt_vectors.h"
#include "pc/keyboard.h"
#include "pc/memory.h"
#include "pc/vga.h"

namespace pc {

namespace bios_data {
inline constexpr std::uint32_t kKeyboardHead = 0x41a;
inline constexpr std::uint32_t kKeyboardTail = 0x41c;
inline constexpr std::uint32_t kKeyboardBuffer = 0x41e;  // 16 words, offsets 1Eh-3Dh
inline constexpr std::uint32_t kKeyboardBufferEnd = 0x43e;
inline constexpr std::uint32_t kVideoMode = 0x449;
inline constexpr std::uint32_t kColumns = 0x44a;
inline constexpr std::uint32_t kCursor = 0x450;  // page 0: column, then row
inline constexpr std::uint32_t kTimerCount = 0x46c;
inline constexpr std::uint32_t kRows = 0x484;  // rows - 1
}  // namespace bios_data

class Bios {
 public:
  // The parts of the machine it works on; `now` is the machine's clock, read as it runs.
  Bios(Memory& memory, Vga& vga, Keyboard& keyboard, InterruptVectors& vectors, const Ticks& now)
      : memory_(memory), vga_(vga), keyboard_(keyboard), vectors_(vectors), now_(now) {}

  // Installs the handlers and sets text mode, as the power-on self test leaves the machine.
  void PowerOn();

  void SetMode(std::uint8_t mode);
  void Teletype(std::uint8_t ch, std::uint8_t color);
  std::uint8_t cursor_column() const;
  std::uint8_t cursor_row() const;
  std::uint64_t mode_sets() const { return mode_sets_; }

 private:
  void Video(Registers& regs);
  void KeyboardInterrupt();
  void SetCursor(std::uint8_t column, std::uint8_t row);
  void DrawGlyph(std::uint8_t ch, std::uint8_t color);
  void ScrollUp();
  int columns() const;

  Memory& memory_;
  Vga& vga_;
  Keyboard& keyboard_;
  InterruptVectors& vectors_;
  const Ticks& now_;
  std::uint64_t mode_sets_ = 0;
};

}  // namespace pc
