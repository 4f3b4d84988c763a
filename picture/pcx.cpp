#include "picture/pcx.h"

#include <memory>

#include "hw/hw.h"
#include "picture/palette.h"

namespace picture {

std::int16_t PcxStatus;
std::array<std::uint8_t, 128> PcxHeader;
std::array<std::uint8_t, 768> RawPalette;
rtl::File PictureFile;

void LoadPcxModule() {
  PcxStatus = 0;
  PcxHeader.fill(0);
  RawPalette.fill(0);
  PictureFile = {};
}

namespace {

constexpr std::uint16_t HeaderSize = 128;
constexpr std::uint16_t PaletteSize = 768;
constexpr std::uint16_t ReadBufferSize = 3840;

constexpr int BitsPerPixelField = 3;
constexpr int XminField = 4;
constexpr int YminField = 6;
constexpr int XmaxField = 8;
constexpr int YmaxField = 10;

constexpr std::uint8_t CountMark = 0xc0;  // both top bits set: a run count
constexpr std::uint8_t CountBits = 0x3f;

// The working state of one call; it lives only while LoadPcx runs.
struct PcxWork {
  std::array<std::uint8_t, ReadBufferSize> ReadBuffer{};  // positions 1 to 3,840
  std::uint16_t BufferCount = 0;                          // valid bytes; 0: no data left
  std::uint16_t BufferPos = 0;                            // next byte to take, from 1
  std::uint8_t CurrentByte = 0;
  std::uint16_t HeaderCount = 0;
  std::uint16_t ImageWidth = 0;
  std::uint16_t ImageHeight = 0;
  std::uint16_t ImageSize = 0;  // pixel bytes to draw
  std::uint32_t SavedPosition = 0;
  std::uint16_t RunLength = 0;  // 0 to 63
  std::uint16_t ScreenOffset = 0;
};

std::uint16_t HeaderWord(int Field) {
  return static_cast<std::uint16_t>(PcxHeader[Field] | PcxHeader[Field + 1] << 8);
}

// Takes the byte before it refills, so the byte taken just before a refill that delivers nothing
// (the last byte of the file) is never used: the decoding stops on the empty refill.
void NextByte(rtl::File& FileVar, PcxWork& Work) {
  Work.CurrentByte = Work.ReadBuffer[Work.BufferPos - 1];
  if (Work.BufferPos == Work.BufferCount) {
    Work.BufferPos = 1;
    Work.BufferCount = rtl::BlockRead(FileVar, Work.ReadBuffer.data(), ReadBufferSize);
  } else {
    ++Work.BufferPos;
  }
}

void DecodePcx(rtl::File& FileVar, PcxWork& Work) {
  Work.SavedPosition = rtl::FilePos(FileVar);
  // The last 768 bytes of any file are its palette; in a file shorter than that the position
  // wraps to far beyond the end, the read delivers nothing and RawPalette keeps what it held.
  rtl::Seek(FileVar, rtl::FileSize(FileVar) - PaletteSize);
  rtl::BlockRead(FileVar, RawPalette.data(), PaletteSize);
  rtl::Seek(FileVar, Work.SavedPosition);

  // 8-bit components to the DAC's 6 bits: the two low bits are dropped, not rounded.
  for (int Index = 0; Index < 256; ++Index) {
    PaletteRed[Index] = RawPalette[3 * Index] >> 2;
    PaletteGreen[Index] = RawPalette[3 * Index + 1] >> 2;
    PaletteBlue[Index] = RawPalette[3 * Index + 2] >> 2;
  }
  // Black from here on, so the drawing cannot be seen.
  for (int Index = 0; Index < 256; ++Index) SetColor(static_cast<std::uint8_t>(Index), 0, 0, 0);

  // The pixel stream is everything after the header, the trailing palette section included.
  Work.ScreenOffset = 0;
  Work.BufferPos = 1;
  Work.BufferCount = rtl::BlockRead(FileVar, Work.ReadBuffer.data(), ReadBufferSize);
  while (Work.BufferCount != 0) {
    NextByte(FileVar, Work);
    if (Work.BufferCount == 0) break;
    if ((Work.CurrentByte & CountMark) == CountMark) {
      Work.RunLength = Work.CurrentByte & CountBits;
      NextByte(FileVar, Work);  // the value to repeat
      if (Work.BufferCount == 0) break;
    } else {
      Work.RunLength = 1;
    }
    // Taken in full, without a 16-bit wrap: a run that would end past ImageSize is not drawn at
    // all, and no write lands beyond offset 65,534.
    if (std::uint32_t{Work.ScreenOffset} + Work.RunLength > Work.ImageSize) break;
    hw::FillVideo(Work.ScreenOffset, Work.RunLength, Work.CurrentByte);
    Work.ScreenOffset = static_cast<std::uint16_t>(Work.ScreenOffset + Work.RunLength);
  }
}

}  // namespace

void LoadPcx(std::string FileName, rtl::File& FileVar) {
  PcxStatus = 0;
  rtl::Assign(FileVar, FileName);
  // Read access only: the loader never writes, and a read-only picture must still show.
  if (!rtl::Reset(FileVar)) {
    PcxStatus = -1;
    return;
  }
  auto Work = std::make_unique<PcxWork>();
  Work->HeaderCount = rtl::BlockRead(FileVar, PcxHeader.data(), HeaderSize);

  Work->ImageWidth = static_cast<std::uint16_t>(HeaderWord(XmaxField) - HeaderWord(XminField) + 1);
  Work->ImageHeight = static_cast<std::uint16_t>(HeaderWord(YmaxField) - HeaderWord(YminField) + 1);
  // The product keeps its low 32 bits and is read as a signed number; the division truncates
  // toward zero and the size keeps the low 16 bits of the quotient.
  const std::uint32_t Bits =
      std::uint32_t{Work->ImageWidth} * Work->ImageHeight * PcxHeader[BitsPerPixelField];
  Work->ImageSize = static_cast<std::uint16_t>(static_cast<std::int32_t>(Bits) / 8);

  if (Work->HeaderCount == 0) {
    rtl::Close(FileVar);
    PcxStatus = -1;
    return;
  }
  DecodePcx(FileVar, *Work);
  rtl::Close(FileVar);
}

}  // namespace picture
