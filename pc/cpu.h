#pragma once
// What a real-mode x86 hands over in a software interrupt, and far pointers.

#include <cstdint>

namespace pc {

// A segment:offset address; in memory a far pointer is stored offset word first.
struct FarPtr {
  std::uint16_t offset = 0;
  std::uint16_t segment = 0;

  // Real mode: segment × 16 + offset, wrapping at 1 MiB as with the A20 line off.
  constexpr std::uint32_t linear() const {
    return ((static_cast<std::uint32_t>(segment) << 4) + offset) & 0xfffff;
  }
  constexpr FarPtr operator+(std::uint16_t delta) const {
    return {static_cast<std::uint16_t>(offset + delta), segment};  // offsets wrap in 16 bits
  }
  friend constexpr bool operator==(FarPtr, FarPtr) = default;
};

namespace flags {
inline constexpr std::uint16_t kCarry = 0x0001;
inline constexpr std::uint16_t kZero = 0x0040;
inline constexpr std::uint16_t kInterrupt = 0x0200;
}  // namespace flags

struct Registers {
  std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
  std::uint16_t si = 0, di = 0, bp = 0;
  std::uint16_t ds = 0, es = 0;
  std::uint16_t flags = 0;

  constexpr std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
  constexpr std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
  constexpr std::uint8_t bh() const { return static_cast<std::uint8_t>(bx >> 8); }
  constexpr std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
  constexpr std::uint8_t dh() const { return static_cast<std::uint8_t>(dx >> 8); }
  constexpr std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
  constexpr void set_ah(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00ff) | v << 8); }
  constexpr void set_al(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xff00) | v); }
  constexpr void set_dh(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0x00ff) | v << 8); }
  constexpr void set_dl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xff00) | v); }
  constexpr bool carry() const { return flags & flags::kCarry; }
  constexpr void set_carry(bool on) {
    flags = static_cast<std::uint16_t>(on ? flags | flags::kCarry : flags & ~flags::kCarry);
  }
};

}  // namespace pc
