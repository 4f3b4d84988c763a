#pragma once
// The intro's own access to the hardware: the VGA's ports and video memory, the BIOS mode set,
// the keyboard data port and the processor's interrupt flag, on the machine the intro runs on.

#include <cstdint>

namespace hw {

// VGA registers.
inline constexpr std::uint16_t DacWriteIndex = 0x3c8;  // DAC Address Write Mode Register
inline constexpr std::uint16_t DacData = 0x3c9;        // DAC Data Register
inline constexpr std::uint16_t InputStatus1 = 0x3da;   // Input Status #1 Register
inline constexpr std::uint8_t DisplayDisabled = 0x01;  // bit 0: any blanking interval
inline constexpr std::uint8_t VerticalRetrace = 0x08;  // bit 3

// Keyboard controller.
inline constexpr std::uint16_t KeyboardData = 0x60;

// The video memory window.
inline constexpr std::uint16_t VideoSegment = 0xa000;

// BIOS video modes.
inline constexpr std::uint8_t Mode320x200x256 = 0x13;
inline constexpr std::uint8_t ModeText80x25 = 0x03;

std::uint8_t PortIn(std::uint16_t Port);
void PortOut(std::uint16_t Port, std::uint8_t Value);

// A busy-wait on Input Status #1: reads it until the bits in `Mask` equal `Value`, as
//   while ((PortIn(InputStatus1) & Mask) != Value) {}
// would, read for read; the machine may answer the reads it can foresee at once.
void WaitForStatus(std::uint8_t Mask, std::uint8_t Value);

void DisableInterrupts();  // CLI
void EnableInterrupts();   // STI

// int 10h, AH = 00h.
void SetVideoMode(std::uint8_t Mode);

// Byte writes into the video memory window at segment A000h.
void WriteVideo(std::uint16_t Offset, std::uint8_t Value);
// A block fill of `count` bytes from `offset` upward.
void FillVideo(std::uint16_t Offset, std::uint16_t Count, std::uint8_t Value);

// One read of the keyboard data port.
std::uint8_t ReadKeyboard();

}  // namespace hw
