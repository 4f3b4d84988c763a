/*
 * Runs the timer, keyboard and video interrupts on emulated memory and the VGA. PowerOn installs
 * the handlers; from then on Video picks a service by AH, and Teletype draws through DrawGlyph,
 * scrolls when the cursor leaves the last row and stores the new position with SetCursor. The
 * cursor and the key buffer's pointers live in the BIOS data area, not in the object, so each call
 * starts from what emulated memory holds.
 */
#include "pc/bios.h"

#include "pc/font.h"

namespace pc {

namespace {

constexpr int kTextColumns = 80, kTextRows = 25;
constexpr int kGraphicsColumns = 40, kGraphicsRows = 25;
constexpr int kGraphicsWidth = 320, kGraphicsHeight = 200;
constexpr int kGlyphSize = 8;
constexpr std::uint8_t kBlankAttribute = 0x07;

// Set 1 make codes 00h-39h to the characters of an unshifted US keyboard.
constexpr char kScanToAscii[] =
    "\0\x1b"
    "1234567890-=\b\t"
    "qwertyuiop[]\r\0"
    "asdfghjkl;'`\0\\"
    "zxcvbnm,./\0*\0 ";

}  // namespace

void Bios::PowerOn() {
  // Head equal to tail means an empty buffer; both are offsets in segment 0040h, so 1Eh is the
  // word at 41Eh.
  memory_.Write16(bios_data::kKeyboardHead, 0x1e);
  memory_.Write16(bios_data::kKeyboardTail, 0x1e);
  // The handlers capture this object's address, so it must stay in place for as long as the
  // vectors can call them.
  vectors_.Set(0x08, [this](Registers&) {
    memory_.Write32(bios_data::kTimerCount, memory_.Read32(bios_data::kTimerCount) + 1);
  });
  vectors_.Set(0x09, [this](Registers&) { KeyboardInterrupt(); });
  vectors_.Set(0x10, [this](Registers& regs) { Video(regs); });
  SetMode(0x03);
  mode_sets_ = 0;  // the power-on mode set is not the program's
}

void Bios::Video(Registers& regs) {
  switch (regs.ah()) {
    case 0x00: SetMode(regs.al()); break;
    case 0x02: SetCursor(regs.dl(), regs.dh()); break;
    case 0x03:
      regs.set_dl(cursor_column());
      regs.set_dh(cursor_row());
      regs.cx = 0x0d0e;
      break;
    case 0x0e: Teletype(regs.al(), regs.bl()); break;
    case 0x0f:
      regs.set_al(memory_.Read8(bios_data::kVideoMode));
      regs.set_ah(static_cast<std::uint8_t>(columns()));
      regs.bx &= 0x00ff;
      break;
  }
}

void Bios::SetMode(std::uint8_t mode) {
  const bool keep_memory = mode & 0x80;
  // Bit 7 comes off before the comparison, so 93h selects mode 13h without clearing; an
  // unsupported mode returns before anything is counted or changed.
  mode &= 0x7f;
  if (mode != 0x03 && mode != 0x13) return;  // modes this machine does not have
  ++mode_sets_;
  // The VGA gets the current time before video memory changes; DrawGlyph and ScrollUp keep the
  // same order.
  vga_.BeforeVideoWrite(now_);
  const bool graphics = mode == 0x13;
  if (!keep_memory) {
    if (graphics) {
      for (std::uint32_t i = 0; i < 0x10000; ++i)
        memory_.Write8(memory_map::kGraphicsMemory + i, 0);
    } else {
      // A cell is one word, the character in the low byte and the attribute in the high one: 0720h
      // is a space in attribute 07h.
      for (std::uint32_t i = 0; i < 0x8000; i += 2)
        memory_.Write16(memory_map::kTextMemory + i, kBlankAttribute << 8 | ' ');
    }
  }
  vga_.SetMode(graphics ? VideoMode::kGraphics320x200 : VideoMode::kText80x25, now_);
  memory_.Write8(bios_data::kVideoMode, mode);
  memory_.Write16(bios_data::kColumns,
                  static_cast<std::uint16_t>(graphics ? kGraphicsColumns : kTextColumns));
  memory_.Write8(bios_data::kRows,
                 static_cast<std::uint8_t>((graphics ? kGraphicsRows : kTextRows) - 1));
  SetCursor(0, 0);
}

int Bios::columns() const {
  return vga_.mode() == VideoMode::kGraphics320x200 ? kGraphicsColumns : kTextColumns;
}

std::uint8_t Bios::cursor_column() const {
  return memory_.Read8(bios_data::kCursor);
}
std::uint8_t Bios::cursor_row() const {
  return memory_.Read8(bios_data::kCursor + 1);
}

void Bios::SetCursor(std::uint8_t column, std::uint8_t row) {
  memory_.Write8(bios_data::kCursor, column);
  memory_.Write8(bios_data::kCursor + 1, row);
  // The cell number counts 80 to a row even in mode 13h: column 5, row 2 gives 165.
  vga_.SetCursor(static_cast<std::uint16_t>(row * kTextColumns + column));
}

void Bios::Teletype(std::uint8_t ch, std::uint8_t color) {
  int column = cursor_column(), row = cursor_row();
  const int rows = vga_.mode() == VideoMode::kGraphics320x200 ? kGraphicsRows : kTextRows;
  switch (ch) {
    case 0x07: return;  // bell: this machine has no speaker
    case 0x08:
      if (column > 0) --column;
      break;
    case 0x0a: ++row; break;
    case 0x0d: column = 0; break;
    default:
      // Draws at the stored cursor, so it must come before SetCursor below. In text mode a
      // character at column 79, row 24 leads to column 0, row 25, which scrolls at once and ends
      // on row 24.
      DrawGlyph(ch, color);
      if (++column >= columns()) {
        column = 0;
        ++row;
      }
  }
  if (row >= rows) {
    ScrollUp();
    row = rows - 1;
  }
  SetCursor(static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(row));
}

void Bios::DrawGlyph(std::uint8_t ch, std::uint8_t color) {
  vga_.BeforeVideoWrite(now_);
  const int column = cursor_column(), row = cursor_row();
  if (vga_.mode() == VideoMode::kText80x25) {
    // Teletype keeps the attribute that the cell has.
    memory_.Write8(
        memory_map::kTextMemory + static_cast<std::uint32_t>(row * kTextColumns + column) * 2, ch);
    return;
  }
  for (int y = 0; y < kGlyphSize; ++y) {
    const std::uint8_t bits = kFont8x8[ch][y];
    // One byte a pixel: row 1, column 2, y = 3 starts at (8 + 3) * 320 + 16 = 3536.
    const std::uint32_t line =
        memory_map::kGraphicsMemory +
        static_cast<std::uint32_t>((row * kGlyphSize + y) * kGraphicsWidth + column * kGlyphSize);
    // Bit 7 is the leftmost pixel; clear bits write 0, so a glyph replaces what was under it.
    for (int x = 0; x < kGlyphSize; ++x)
      memory_.Write8(line + static_cast<std::uint32_t>(x), (bits >> (7 - x)) & 1 ? color : 0);
  }
}

void Bios::ScrollUp() {
  vga_.BeforeVideoWrite(now_);
  if (vga_.mode() == VideoMode::kText80x25) {
    constexpr std::uint32_t kRowBytes = kTextColumns * 2;
    // The source lies one row ahead, so copying upward reads each byte before it is overwritten.
    for (std::uint32_t i = 0; i < kRowBytes * (kTextRows - 1); ++i)
      memory_.Write8(memory_map::kTextMemory + i,
                     memory_.Read8(memory_map::kTextMemory + kRowBytes + i));
    for (std::uint32_t i = 0; i < kRowBytes; i += 2)
      memory_.Write16(memory_map::kTextMemory + kRowBytes * (kTextRows - 1) + i,
                      kBlankAttribute << 8 | ' ');
    return;
  }
  constexpr std::uint32_t kRowBytes = kGraphicsWidth * kGlyphSize;
  constexpr std::uint32_t kScreenBytes = kGraphicsWidth * kGraphicsHeight;
  for (std::uint32_t i = 0; i < kScreenBytes - kRowBytes; ++i)
    memory_.Write8(memory_map::kGraphicsMemory + i,
                   memory_.Read8(memory_map::kGraphicsMemory + kRowBytes + i));
  for (std::uint32_t i = kScreenBytes - kRowBytes; i < kScreenBytes; ++i)
    memory_.Write8(memory_map::kGraphicsMemory + i, 0);
}

void Bios::KeyboardInterrupt() {
  const std::uint8_t code = keyboard_.ReadData();
  if (code & scan::kBreakBit) return;
  const std::uint16_t head = memory_.Read16(bios_data::kKeyboardHead);
  const std::uint16_t tail = memory_.Read16(bios_data::kKeyboardTail);
  std::uint16_t next = static_cast<std::uint16_t>(tail + 2);
  // The tail wraps from 3Ch to 1Eh. One word stays unused, since a full ring would otherwise look
  // empty: 15 keys fit.
  if (next >= bios_data::kKeyboardBufferEnd - memory_map::kBiosData) next = 0x1e;
  if (next == head) return;  // full: a real BIOS beeps
  // The table ends at 39h, its closing NUL left out; later codes get character 0. Code 1Eh is
  // stored as 1E61h, scan code high and 'a' low.
  const char ascii = code < sizeof kScanToAscii - 1 ? kScanToAscii[code] : 0;
  memory_.Write16(memory_map::kBiosData + tail,
                  static_cast<std::uint16_t>(code << 8 | static_cast<std::uint8_t>(ascii)));
  memory_.Write16(bios_data::kKeyboardTail, next);
}

}  // namespace pc
