#include "picture/pcx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "dos/dos.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "picture/palette.h"
#include "rtl/rtl.h"
#include "tests/support/pcx_fixture.h"
#include "tests/support/test_pc.h"

namespace {

using namespace picture;

using namespace pcx_fixture;
namespace fs = std::filesystem;

constexpr std::uint32_t kVideo = 0xa0000;
constexpr std::uint32_t kWindow = 0x10000;
constexpr std::uint8_t kOldVideo = 0x77;  // what video memory holds before the load

// Where the first difference is, rather than 65,536 bytes of output.
::testing::AssertionResult SameBytes(const Bytes& actual, const Bytes& expected) {
  if (actual.size() != expected.size())
    return ::testing::AssertionFailure()
           << "size " << actual.size() << ", expected " << expected.size();
  const auto [a, e] = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (a == actual.end()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "offset " << (a - actual.begin()) << " holds " << +*a << ", expected " << +*e;
}

// Video memory as it is after `drawn` was written from offset 0 and nothing else.
Bytes VideoAfter(const Bytes& drawn) {
  Bytes video(kWindow, kOldVideo);
  std::copy(drawn.begin(), drawn.end(), video.begin());
  return video;
}

// A machine in mode 13h with its DOS over a temporary folder and the program loaded afresh, video
// memory holding kOldVideo and the DAC the mode's default palette.
class PcxTest : public ::testing::Test {
 protected:
  PcxTest() : machine(emulated.machine), drive(emulated.drive()), dos_log(machine) {
    machine.bios().SetMode(0x13);
    auto video = machine.memory().span(kVideo, kWindow);
    std::fill(video.begin(), video.end(), kOldVideo);
  }

  void WriteFile(const Bytes& data) {
    std::ofstream(drive / "RUVADORU.PCX", std::ios::binary)
        .write(reinterpret_cast<const char*>(data.data()),
               static_cast<std::streamsize>(data.size()));
  }

  // Runs LoadPcx as the intro does; returns the program's exit code.
  int Load() {
    return Run([] { LoadPcx("RUVADORU.PCX", PictureFile); });
  }
  // Runs `program` after the runtime's start-up, as the intro does; returns the exit code.
  int Run(const std::function<void()>& program) {
    dos_log.calls.clear();
    return machine.Run([&] {
      rtl::InitSystem();
      program();
    });
  }

  Bytes Video() {
    const auto video = machine.memory().span(kVideo, kWindow);
    return {video.begin(), video.end()};
  }
  bool DacBlack() {
    for (int i = 0; i < 256; ++i)
      if (machine.vga().dac(static_cast<std::uint8_t>(i)) != pc::Rgb{}) return false;
    return true;
  }
  std::vector<std::uint8_t> DosFunctions() const {
    std::vector<std::uint8_t> functions;
    for (const pc::Registers& call : dos_log.calls) functions.push_back(call.ah());
    return functions;
  }

  test_support::TestPc emulated;
  pc::Machine& machine;
  const fs::path& drive;
  test_support::DosCallLog dos_log;
};

// Runs of five and values that need a count byte, some 26 KB of pixel data.
Bytes Picture320x200() {
  Bytes pixels(64000);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x) pixels[y * 320 + x] = static_cast<std::uint8_t>(x / 5 + y * 3);
  return pixels;
}

// The picture the loader is built for, with the palette section a PCX file ends with.
TEST_F(PcxTest, Loads320x200PictureBlackAndItsPaletteIntoTheTables) {
  const Bytes pixels = Picture320x200();
  const Bytes header = Header({});
  const Bytes palette = TestPalette();
  WriteFile(Concat({header, Encode(pixels), {0x0c}, palette}));
  machine.TracePorts(true);

  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(PcxStatus, 0);
  EXPECT_EQ(DosFunctions().back(), 0x3e);  // closed
  // Offset 64,000 would be the 0Ch marker: a single pixel past ImageSize, so not drawn.
  EXPECT_TRUE(SameBytes(Video(), VideoAfter(pixels)));
  EXPECT_TRUE(SameBytes({PcxHeader.begin(), PcxHeader.end()}, header));
  EXPECT_TRUE(SameBytes({RawPalette.begin(), RawPalette.end()}, palette));
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(PaletteRed[i], palette[3 * i] >> 2) << i;
    EXPECT_EQ(PaletteGreen[i], palette[3 * i + 1] >> 2) << i;
    EXPECT_EQ(PaletteBlue[i], palette[3 * i + 2] >> 2) << i;
  }
  // Every entry blacked out, in ascending order, and no other port touched.
  const auto& trace = machine.port_trace();
  ASSERT_EQ(trace.size(), 1024u);
  for (int i = 0; i < 1024; ++i) {
    EXPECT_TRUE(trace[i].write);
    EXPECT_EQ(trace[i].port, i % 4 == 0 ? 0x3c8 : 0x3c9) << i;
    EXPECT_EQ(trace[i].value, i % 4 == 0 ? i / 4 : 0) << i;
  }
  EXPECT_TRUE(DacBlack());
}

// What a load that changes nothing must leave: recognisable values everywhere.
struct Marks {
  Marks() {
    PcxHeader.fill(0x11);
    for (int i = 0; i < 768; ++i) RawPalette[i] = static_cast<std::uint8_t>(i * 7 + 3);
    PaletteRed.fill(1);
    PaletteGreen.fill(2);
    PaletteBlue.fill(3);
  }
};

// Tables computed again from RawPalette as it was.
void ExpectTablesFromMarkedRawPalette() {
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(PaletteRed[i], static_cast<std::uint8_t>(i * 21 + 3) >> 2) << i;
    EXPECT_EQ(PaletteGreen[i], static_cast<std::uint8_t>(i * 21 + 10) >> 2) << i;
    EXPECT_EQ(PaletteBlue[i], static_cast<std::uint8_t>(i * 21 + 17) >> 2) << i;
  }
}

TEST_F(PcxTest, MissingOrEmptyFileFailsAndChangesNothing) {
  for (const bool empty : {false, true}) {
    SCOPED_TRACE(empty ? "empty file" : "missing file");
    if (empty) WriteFile({});
    Marks marks;
    const Bytes video = Video();
    PcxStatus = 5;

    EXPECT_EQ(Load(), 0);  // not a run-time error
    EXPECT_EQ(PcxStatus, -1);
    // An empty file was opened, so it is closed again.
    const auto functions = DosFunctions();
    EXPECT_EQ(std::count(functions.begin(), functions.end(), 0x3e), empty ? 1 : 0);
    EXPECT_TRUE(SameBytes(Video(), video));
    EXPECT_TRUE(std::all_of(PcxHeader.begin(), PcxHeader.end(), [](auto b) { return b == 0x11; }));
    EXPECT_EQ(RawPalette[767], static_cast<std::uint8_t>(767 * 7 + 3));
    EXPECT_EQ(PaletteRed[200], 1);
    EXPECT_EQ(PaletteBlue[0], 3);
    for (int i = 0; i < 256; ++i)
      EXPECT_EQ(machine.vga().dac(static_cast<std::uint8_t>(i)), pc::DefaultGraphicsPalette()[i]);
  }
}

// Too short for a palette and for any pixel: the header read takes what there is.
TEST_F(PcxTest, FileShorterThanItsHeaderBlacksOutAndDrawsNothing) {
  const Bytes header = Header({});
  for (const std::size_t size : {1, 2, 12, 127}) {
    SCOPED_TRACE(size);
    Marks marks;
    const Bytes part(header.begin(), header.begin() + static_cast<std::ptrdiff_t>(size));
    WriteFile(part);

    EXPECT_EQ(Load(), 0);
    EXPECT_EQ(PcxStatus, 0);
    for (std::size_t i = 0; i < 128; ++i) EXPECT_EQ(PcxHeader[i], i < size ? header[i] : 0x11);
    ExpectTablesFromMarkedRawPalette();
    EXPECT_TRUE(DacBlack());
    EXPECT_TRUE(SameBytes(Video(), VideoAfter({})));
  }
}

// Shorter than a palette, the position of the palette wraps past the end of the file: the read
// delivers nothing and the pixels decode as usual.
TEST_F(PcxTest, FileShorterThanAPaletteKeepsThePreviousOne) {
  Marks marks;
  WriteFile(Concat({Header({}), Literals(600)}));

  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(PcxStatus, 0);
  ExpectTablesFromMarkedRawPalette();
  EXPECT_TRUE(DacBlack());
  EXPECT_TRUE(SameBytes(Video(), VideoAfter(Literals(599))));
}

struct DecodeCase {
  const char* name;
  Geometry geometry;
  Bytes stream;  // everything after the header
  Bytes drawn;   // video memory from offset 0; the rest keeps its old contents
};

Bytes Repeat(std::size_t count, std::uint8_t value) {
  return Bytes(count, value);
}

Bytes Runs(std::size_t count, std::uint8_t value) {
  Bytes out;
  for (; count > 0; count -= std::min<std::size_t>(count, 63))
    out = Concat({out, Run(static_cast<int>(std::min<std::size_t>(count, 63)), value)});
  return out;
}

const Geometry k10x1 = {0, 0, 9, 0, 8};
const Geometry k255x257 = {0, 0, 254, 256, 8};  // ImageSize 65,535

const DecodeCase kDecodeCases[] = {
    {"RunEndingAtImageSizeIsDrawn",
     k10x1,
     Concat({Run(4, 1), Run(6, 2), {9, 0}}),
     {1, 1, 1, 1, 2, 2, 2, 2, 2, 2}},
    // 63,990 pixels, then a run of 11 that would end at 64,001.
    {"RunPassingImageSizeIsNotDrawnAtAll",
     {},
     Concat({Encode(Literals(63990)), Run(11, 0x55), Run(1, 0x66), {0}}),
     Literals(63990)},
    {"CountC0DrawsNothingAndItsValueIsConsumed", k10x1, {0xc0, 7, 3, 4, 0}, {3, 4}},
    {"LastByteOfTheFileIsNeverDrawn", k10x1, {1, 2, 3}, {1, 2}},
    {"RunWhoseValueIsTheLastByteIsNotDrawn", k10x1, {1, 0xc3, 9}, {1}},
    // The first block holds 3,840 bytes: the count is its last, the value the next block's first.
    {"RunAcrossTwoBlocks",
     {},
     Concat({Literals(3839), Run(5, 0x42), {0}}),
     Concat({Literals(3839), Repeat(5, 0x42)})},
    {"StreamEndingWithAFullBlock", {}, Literals(3840), Literals(3839)},
    // 76,800 bytes: only the low 16 bits of the size count.
    {"Picture320x240Draws11264Bytes", {0, 0, 319, 239, 8}, Literals(76801), Literals(11264)},
    {"Picture256x256DrawsNothing", {0, 0, 255, 255, 8}, Literals(1000), {}},
    {"WidthOfZeroDrawsNothing", {10, 0, 9, 199, 8}, Literals(1000), {}},
    {"ImageSize65535FillsUpToOffset65534", k255x257, Literals(65537), Literals(65535)},
    // 65,500 + 63 exceeds 65,535: a 16-bit sum would wrap to 27 and draw at offset 0.
    {"RunPastTheTopOfTheWindowDoesNotWrap", k255x257, Concat({Runs(65500, 1), Run(63, 0xee), {0}}),
     Repeat(65500, 1)},
    // A wrapped width of 65,535 by 65,535 lines at one bit: the product read as signed is
    // -131,071, an eighth of it truncated toward zero -16,383, whose low 16 bits are 49,153.
    {"WrappedSizeIsDividedTowardZero", {2, 0, 0, 65534, 1}, Literals(60000), Literals(49153)},
    // No scan lines: a 100-pixel-wide picture goes on at offset 100, not at the next screen row.
    {"LinesAreOneStreamWhateverTheWidth", {0, 0, 99, 2, 8}, Literals(400), Literals(300)},
};

void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

// The parameter's base comes first: behind the emulated PC's megabyte it would lie further from
// the start of the object than UBSan's vptr check believes any base can.
class PcxDecodeTest : public ::testing::WithParamInterface<DecodeCase>, public PcxTest {};

TEST_P(PcxDecodeTest, DrawsWhatTheStreamAndTheSizeAllow) {
  WriteFile(Concat({Header(GetParam().geometry), GetParam().stream}));
  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(PcxStatus, 0);
  EXPECT_TRUE(SameBytes(Video(), VideoAfter(GetParam().drawn)));
  EXPECT_TRUE(DacBlack());
}

INSTANTIATE_TEST_SUITE_P(Cases, PcxDecodeTest, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& test) { return std::string(test.param.name); });

// A file without write permission has DOS's read-only attribute: DOS refuses to open it for
// writing, so only an open for reading shows it.
TEST_F(PcxTest, ReadOnlyFileLoads) {
  const Bytes pixels = Picture320x200();
  WriteFile(Concat({Header({}), Encode(pixels), {0x0c}, TestPalette()}));
  fs::permissions(drive / "RUVADORU.PCX", fs::perms::owner_read | fs::perms::group_read);

  EXPECT_EQ(Load(), 0);
  EXPECT_EQ(PcxStatus, 0);
  EXPECT_TRUE(SameBytes(Video(), VideoAfter(pixels)));
}

struct FatalCase {
  const char* name;
  dos::Fault fault;  // on_call 0: the last call of that function in a load that succeeds
  int exit_code;
};

void PrintTo(const FatalCase& c, std::ostream* os) {
  *os << c.name;
}

using Kind = dos::Fault::Kind;
constexpr std::uint16_t kReadFault = static_cast<std::uint16_t>(dos::CriticalError::kReadFault);

const FatalCase kFatalCases[] = {
    // Header, palette, first block, then the refill that fails.
    {"ReadOfTheSecondBlockFails", {0x3f, 4, Kind::kError, 5}, 5},
    {"ReadOfTheFirstBlockHasAReadFault", {0x3f, 3, Kind::kCriticalError, kReadFault}, 150 + 0x0b},
    {"SeekBackToThePixelsFails", {0x42, 0, Kind::kError, 6}, 6},
    {"CloseFails", {0x3e, 1, Kind::kError, 6}, 6},
};

class PcxFatalTest : public ::testing::WithParamInterface<FatalCase>, public PcxTest {};

// The program ends at the failing call with its run-time error; nothing after it runs.
TEST_P(PcxFatalTest, EndsTheProgramWithTheRunTimeError) {
  WriteFile(Concat({Header({}), Encode(Picture320x200()), {0x0c}, TestPalette()}));
  dos::Fault fault = GetParam().fault;
  if (fault.on_call == 0) {
    ASSERT_EQ(Load(), 0);
    const auto functions = DosFunctions();
    fault.on_call =
        static_cast<int>(std::count(functions.begin(), functions.end(), fault.function));
  }
  emulated.assembly().dos().InjectFault(fault);

  bool went_on = false;
  const std::string before = emulated.Output();
  EXPECT_EQ(Run([&] {
              LoadPcx("RUVADORU.PCX", PictureFile);
              went_on = true;
            }),
            GetParam().exit_code);
  EXPECT_FALSE(went_on);
  char code[4];
  std::snprintf(code, sizeof code, "%03d", GetParam().exit_code);
  // Module 0002 is the loader; the offset its line.
  EXPECT_THAT(emulated.Output().substr(before.size()),
              ::testing::MatchesRegex(std::string("Runtime error ") + code +
                                      " at 0002:[0-9A-F]{4}\\.\r\n"));
}

INSTANTIATE_TEST_SUITE_P(Cases, PcxFatalTest, ::testing::ValuesIn(kFatalCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
