#pragma once
// The 1 MiB real-mode address space. Video memory (A0000h-BFFFFh) lives here too; the VGA reads
// it as the beam passes.

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <span>

#include "pc/cpu.h"

namespace pc {

// Fixed places in the address space.
namespace memory_map {
inline constexpr std::uint32_t kBiosData = 0x00400;        // 0040:0000
inline constexpr std::uint32_t kGraphicsMemory = 0xa0000;  // A000:0000, mode 13h
inline constexpr std::uint32_t kTextMemory = 0xb8000;      // B800:0000, mode 03h
inline constexpr std::uint32_t kVideoEnd = 0xc0000;
}  // namespace memory_map

class Memory {
 public:
  static constexpr std::uint32_t kSize = 1u << 20;

  static constexpr std::uint32_t Linear(std::uint16_t segment, std::uint16_t offset) {
    return FarPtr{offset, segment}.linear();
  }

  std::uint8_t Read8(std::uint32_t linear) const { return bytes_[linear & (kSize - 1)]; }
  void Write8(std::uint32_t linear, std::uint8_t value) { bytes_[linear & (kSize - 1)] = value; }
  std::uint16_t Read16(std::uint32_t linear) const {
    return static_cast<std::uint16_t>(Read8(linear) | Read8(linear + 1) << 8);
  }
  void Write16(std::uint32_t linear, std::uint16_t value) {
    Write8(linear, static_cast<std::uint8_t>(value));
    Write8(linear + 1, static_cast<std::uint8_t>(value >> 8));
  }
  std::uint32_t Read32(std::uint32_t linear) const {
    return Read16(linear) | static_cast<std::uint32_t>(Read16(linear + 2)) << 16;
  }
  void Write32(std::uint32_t linear, std::uint32_t value) {
    Write16(linear, static_cast<std::uint16_t>(value));
    Write16(linear + 2, static_cast<std::uint16_t>(value >> 16));
  }
  FarPtr ReadFarPtr(std::uint32_t linear) const { return {Read16(linear), Read16(linear + 2)}; }
  void WriteFarPtr(std::uint32_t linear, FarPtr p) {
    Write16(linear, p.offset);
    Write16(linear + 2, p.segment);
  }

  // A block that does not cross the top of memory.
  std::span<std::uint8_t> span(std::uint32_t linear, std::uint32_t size) {
    return {bytes_.get() + linear, size};
  }
  std::span<const std::uint8_t> span(std::uint32_t linear, std::uint32_t size) const {
    return {bytes_.get() + linear, size};
  }

 private:
  // From calloc, whose fresh pages are zero without being written: a run touches only the
  // memory it uses.
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  static std::uint8_t* Allocate() {
    if (void* p = std::calloc(kSize, 1)) return static_cast<std::uint8_t*>(p);
    throw std::bad_alloc();
  }
  std::unique_ptr<std::uint8_t[], Free> bytes_{Allocate()};
};

}  // namespace pc
