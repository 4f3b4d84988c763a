#include "picture/palette.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "pc/bios.h"
#include "pc/machine.h"
#include "tests/support/test_pc.h"

namespace {

using namespace picture;

constexpr std::uint16_t kDacWriteIndex = 0x3c8;
constexpr std::uint16_t kDacData = 0x3c9;

struct Write {
  std::uint16_t port;
  std::uint8_t value;
  friend bool operator==(const Write&, const Write&) = default;
};

void PrintTo(const Write& w, std::ostream* os) {
  *os << std::hex << w.port << "<-" << +w.value;
}

// A machine in mode 13h, whose default palette is mostly not black, with the port trace on and
// the program loaded afresh.
struct PaletteTest : ::testing::Test {
  PaletteTest() { machine.bios().SetMode(0x13); }

  std::vector<Write> Run(void (*program)()) {
    machine.ClearPortTrace();
    machine.TracePorts(true);
    machine.Run(program);
    machine.TracePorts(false);
    std::vector<Write> writes;
    for (const pc::PortAccess& access : machine.port_trace()) {
      EXPECT_TRUE(access.write) << "read of port " << std::hex << access.port;
      writes.push_back({access.port, access.value});
    }
    return writes;
  }

  test_support::TestPc emulated;
  pc::Machine& machine = emulated.machine;
};

TEST_F(PaletteTest, SetColorIsFourWritesThatSetTheIndexEachTime) {
  // A stray component leaves the DAC one step into entry 9: SetColor must not depend on that.
  machine.Out(kDacWriteIndex, 9);
  machine.Out(kDacData, 1);

  const auto writes = Run([] { SetColor(200, 70, 0, 255); });
  EXPECT_EQ(writes, (std::vector<Write>{
                        {kDacWriteIndex, 200}, {kDacData, 70}, {kDacData, 0}, {kDacData, 255}}));
  // Values above 63 reach the port unchanged; the DAC keeps their low six bits.
  EXPECT_EQ(machine.vga().dac(200), (pc::Rgb{6, 0, 63}));
}

TEST_F(PaletteTest, ApplyPaletteWritesEveryEntryOnceInAscendingOrder) {
  for (int i = 0; i < 256; ++i) {
    PaletteRed[i] = static_cast<std::uint8_t>(i % 64);
    PaletteGreen[i] = static_cast<std::uint8_t>((i * 7) % 64);
    PaletteBlue[i] = static_cast<std::uint8_t>(63 - i % 64);
  }
  const auto writes = Run(ApplyPalette);

  ASSERT_EQ(writes.size(), 1024u);
  for (int i = 0; i < 256; ++i) {
    const auto at = writes.begin() + 4 * i;
    EXPECT_EQ(std::vector<Write>(at, at + 4),
              (std::vector<Write>{{kDacWriteIndex, static_cast<std::uint8_t>(i)},
                                  {kDacData, PaletteRed[i]},
                                  {kDacData, PaletteGreen[i]},
                                  {kDacData, PaletteBlue[i]}}))
        << "entry " << i;
    EXPECT_EQ(machine.vga().dac(static_cast<std::uint8_t>(i)),
              (pc::Rgb{PaletteRed[i], PaletteGreen[i], PaletteBlue[i]}));
  }
  EXPECT_EQ(writes.back(), (Write{kDacData, PaletteBlue[255]}));  // entry 255 is the last
}

TEST_F(PaletteTest, BeforeAnyPictureApplyPaletteBlacksOutTheDac) {
  Run(ApplyPalette);
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(machine.vga().dac(static_cast<std::uint8_t>(i)), pc::Rgb{}) << "entry " << i;
}

}  // namespace
