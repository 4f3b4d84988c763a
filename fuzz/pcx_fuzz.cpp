// libFuzzer target of the PCX loader: each input is written as RUVADORU.PCX into a drive folder
// and loaded by LoadPcx on a fresh emulated PC, through its DOS and the runtime's files.
//
// Besides the sanitizers' checks, every load is held against a model that decodes the whole
// file at once (no 3,840-byte blocks): the same video memory, the same tables, a black DAC, and
// offset FFFFh of the window never written.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/core/assembly.h"
#include "pc/machine.h"
#include "picture/palette.h"
#include "picture/pcx.h"
#include "tests/support/temp_folder.h"

namespace {

constexpr std::uint32_t kVideo = 0xa0000;
constexpr std::uint32_t kWindow = 0x10000;
constexpr std::uint8_t kOldVideo = 0x77;

struct Expected {
  std::int16_t status = 0;
  std::vector<std::uint8_t> video = std::vector<std::uint8_t>(kWindow, kOldVideo);
  std::array<std::uint8_t, 768> raw_palette{};
};

std::uint16_t Word(const std::uint8_t* data, std::size_t size, std::size_t at) {
  const auto byte = [&](std::size_t i) -> unsigned { return i < size ? data[i] : 0; };
  return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
}

// The file decoded in one piece, from a header that starts out zero.
Expected Model(const std::uint8_t* data, std::size_t size) {
  Expected e;
  if (size == 0) {
    e.status = -1;
    return e;
  }
  const auto width = static_cast<std::uint16_t>(Word(data, size, 8) - Word(data, size, 4) + 1);
  const auto height = static_cast<std::uint16_t>(Word(data, size, 10) - Word(data, size, 6) + 1);
  const std::uint8_t bits = size > 3 ? data[3] : 0;
  const std::int64_t product =
      static_cast<std::int32_t>(static_cast<std::uint32_t>(std::uint64_t{width} * height * bits));
  const auto image_size = static_cast<std::uint16_t>(product / 8);

  if (size >= 768) std::copy(data + size - 768, data + size, e.raw_palette.begin());

  // The last byte of the file is never used: taking it empties the buffer.
  const std::size_t end = size;
  std::size_t at = std::min<std::size_t>(size, 128);
  std::uint32_t offset = 0;
  while (at + 1 < end) {
    std::uint8_t value = data[at++];
    std::uint32_t run = 1;
    if ((value & 0xc0) == 0xc0) {
      run = value & 0x3f;
      if (at + 1 >= end) break;
      value = data[at++];
    }
    if (offset + run > image_size) break;
    std::fill_n(e.video.begin() + offset, run, value);
    offset += run;
  }
  return e;
}

// One drive folder for the whole run, removed when the fuzzer exits.
const std::filesystem::path& Drive() {
  static const test_support::TempFolder drive;
  return drive.path();
}

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "pcx_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace picture;
  const std::filesystem::path file = Drive() / "RUVADORU.PCX";
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    Check(f && std::fwrite(data, 1, size, f) == size && std::fclose(f) == 0, "cannot write input");
  }
  static const int null_fd = ::open("/dev/null", O_RDWR);

  host::AssemblyConfig config;
  config.drive = Drive();
  config.music.source = host::MusicChoice::Source::kNone;
  config.input_fd = config.output_fd = config.error_fd = null_fd;
  host::Assembly emulated(config);
  pc::Machine& machine = emulated.machine();
  auto video = machine.memory().span(kVideo, kWindow);
  std::fill(video.begin(), video.end(), kOldVideo);

  const int code = machine.Run([] { LoadPcx("RUVADORU.PCX", PictureFile); });

  const Expected expected = Model(data, size);
  Check(code == 0, "the load ended the program");
  Check(PcxStatus == expected.status, "PcxStatus");
  Check(!PictureFile.Open, "the file was left open");
  Check(std::equal(video.begin(), video.end(), expected.video.begin()), "video memory");
  Check(std::equal(RawPalette.begin(), RawPalette.end(), expected.raw_palette.begin()),
        "RawPalette");
  for (int i = 0; i < 256; ++i) {
    if (expected.status != 0) break;
    Check(PaletteRed[i] == RawPalette[3 * i] >> 2 &&
              PaletteGreen[i] == RawPalette[3 * i + 1] >> 2 &&
              PaletteBlue[i] == RawPalette[3 * i + 2] >> 2,
          "palette tables");
    Check(machine.vga().dac(static_cast<std::uint8_t>(i)) == pc::Rgb{}, "DAC not black");
  }
  return 0;
}
