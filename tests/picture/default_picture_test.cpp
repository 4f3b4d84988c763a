// The default picture that tools/picgen draws into the built-in drive, loaded from there.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pc/bios.h"
#include "pc/machine.h"
#include "picture/palette.h"
#include "picture/pcx.h"
#include "rtl/rtl.h"
#include "tests/support/test_pc.h"

namespace {

using namespace picture;

namespace fs = std::filesystem;

constexpr std::uint32_t kVideo = 0xa0000;
constexpr std::uint8_t kOldVideo = 0x77;

TEST(DefaultPicture, DecodesInto320x200AndLeavesTheDacBlack) {
  const fs::path drive = RUVADORU_TEST_DRIVE;
  // The dump for the comparison with Pillow (pillow_compare.py), when ctest asks for it.
  const char* dump = std::getenv("RUVADORU_PICTURE_DUMP");
  if (dump) fs::remove(dump);
  if (!fs::exists(drive / "RUVADORU.PCX"))
    GTEST_SKIP() << "no default picture in " << drive << " (tools/picgen not built)";

  test_support::TestPc emulated(test_support::PcSetup().WithDrive(drive));
  pc::Machine& machine = emulated.machine;
  machine.bios().SetMode(0x13);
  auto video = machine.memory().span(kVideo, 0x10000);
  std::fill(video.begin(), video.end(), kOldVideo);
  EXPECT_EQ(machine.Run([] {
    rtl::InitSystem();
    LoadPcx("RUVADORU.PCX", PictureFile);
  }),
            0);

  EXPECT_EQ(PcxStatus, 0);
  // Exactly the visible pixels: the 0Ch marker after them is not drawn.
  EXPECT_TRUE(
      std::all_of(video.begin() + 64000, video.end(), [](auto b) { return b == kOldVideo; }));
  for (int i = 0; i < 256; ++i)
    EXPECT_EQ(machine.vga().dac(static_cast<std::uint8_t>(i)), pc::Rgb{}) << "entry " << i;

  if (dump) {
    std::ofstream out(dump, std::ios::binary);
    out.write(reinterpret_cast<const char*>(video.data()), 64000);
    out.write(reinterpret_cast<const char*>(RawPalette.data()), 768);
    for (int i = 0; i < 256; ++i)
      for (const std::uint8_t component : {PaletteRed[i], PaletteGreen[i], PaletteBlue[i]})
        out.put(static_cast<char>(component));
    ASSERT_TRUE(out.good()) << "cannot write " << dump;
  }
}

}  // namespace
