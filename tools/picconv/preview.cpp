#include "intro/intro.h"
#include "intro/raster_bars.h"
#include "pc/vga.h"
#include "tools/picconv/image.h"

namespace picconv {

std::vector<std::uint32_t> Preview(const picgen::Picture& picture) {
  std::array<std::uint32_t, 256> colours{};
  for (int i = 0; i < 256; ++i) {
    const picgen::Rgb6& c = picture.palette[i];
    colours[i] = pc::ToRgb32({c.red, c.green, c.blue});
  }
  colours[1] = pc::ToRgb32({intro::FlashLevel, 0, 0});
  colours[2] = pc::ToRgb32({0, intro::FlashLevel, 0});
  colours[3] = pc::ToRgb32({0, 0, intro::FlashLevel});

  std::vector<std::uint32_t> frame(kPreviewWidth * kPreviewHeight);
  // The bars' steps, one a scan line: runs of 1, 2, 3, ... lines, each climbing the table from
  // its first entry, a pass starting afresh every BarLines steps.
  int run_length = 1, in_run = 0;
  for (int line = 0; line < kPreviewHeight; ++line) {
    if (line % intro::BarLines == 0) run_length = 1, in_run = 0;
    const intro::BarColor& bar = intro::BarColors[in_run];
    if (++in_run == run_length) ++run_length, in_run = 0;
    colours[0] = pc::ToRgb32({bar[0], bar[1], bar[2]});
    // Each pixel is two dots wide and two scan lines tall.
    for (int x = 0; x < kPreviewWidth; ++x)
      frame[line * kPreviewWidth + x] = colours[picture.pixels[line / 2 * picgen::kWidth + x / 2]];
  }
  return frame;
}

}  // namespace picconv
