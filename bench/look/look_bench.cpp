// The looks' time a frame: a whole 640x400 frame drawn into a window-sized target, and the
// intro's usual case, where the bars change two lines in three and the rest stay (compared with
// the look's copy, or marked by the frames as the VGA marks them). At 70 frames a second, 143 us
// a frame is 1 % of a core.
//   look_bench [--benchmark_filter=crt]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/look/look.h"

namespace {

// A mode 13h picture (pixels two dots wide, two lines tall) of many colours, and behind the
// colour-0 parts bars that move with `phase` on the top two thirds of the lines.
pc::Frame PictureFrame(int phase) {
  pc::Frame f;
  f.width = 640;
  f.height = 400;
  f.pixels.resize(640 * 400);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 640; ++x) {
      const int px = x / 2, py = y / 2;
      const bool background = (px / 20 + py / 25) % 3 == 0;
      const auto bar = static_cast<std::uint32_t>((y + phase) % 64 * 4);
      f.pixels[static_cast<std::size_t>(y) * 640 + x] =
          background ? (y < 267 ? bar << 16 | bar / 2 : 0x000020)
                     : static_cast<std::uint32_t>(px * 0x10307 + py * 0x30105) & 0xffffff;
    }
  return f;
}

// `marked`: the frames say which lines changed, as the VGA's frames that follow one another do;
// else the look compares them with its copy.
void Draw(benchmark::State& state, host::Look look, bool changing, bool marked = false) {
  const host::Size size{static_cast<int>(state.range(0)), static_cast<int>(state.range(1))};
  pc::Frame frames[2] = {PictureFrame(0), PictureFrame(1)};
  if (marked)
    for (pc::Frame& f : frames)
      for (int y = 0; y < f.height; ++y) {
        const auto row = static_cast<std::ptrdiff_t>(y) * f.width;
        f.line_changed.push_back(!std::equal(frames[0].pixels.begin() + row,
                                             frames[0].pixels.begin() + row + f.width,
                                             frames[1].pixels.begin() + row));
      }
  std::vector<std::uint32_t> target(static_cast<std::size_t>(size.width) * size.height);
  host::Pipeline pipeline(look);
  long rows = 0, i = 0;
  for (auto _ : state) {
    if (!changing) pipeline.Invalidate();
    pc::Frame& frame = frames[i++ % 2];
    if (marked) frame.number = static_cast<std::uint64_t>(i);
    for (const host::RowBand& band :
         pipeline.Draw(frame, {target.data(), size, size.width, host::PixelOrder::kXrgb}))
      rows += band.count;
    benchmark::DoNotOptimize(target.data());
  }
  state.counters["rows_a_frame"] =
      benchmark::Counter(static_cast<double>(rows) / static_cast<double>(state.iterations()));
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({640, 480})->Args({1280, 960})->Args({1440, 1080})->Unit(benchmark::kMicrosecond);
}

BENCHMARK_CAPTURE(Draw, sharp_whole, host::Look::kSharp, false)->Apply(Sizes);
BENCHMARK_CAPTURE(Draw, smooth_whole, host::Look::kSmooth, false)->Apply(Sizes);
BENCHMARK_CAPTURE(Draw, crt_whole, host::Look::kCrt, false)->Apply(Sizes);
BENCHMARK_CAPTURE(Draw, sharp_bars, host::Look::kSharp, true)->Apply(Sizes);
BENCHMARK_CAPTURE(Draw, smooth_bars, host::Look::kSmooth, true)->Apply(Sizes);
BENCHMARK_CAPTURE(Draw, crt_bars, host::Look::kCrt, true)->Apply(Sizes);
BENCHMARK_CAPTURE(Draw, sharp_bars_marked, host::Look::kSharp, true, true)->Apply(Sizes);
BENCHMARK_CAPTURE(Draw, smooth_bars_marked, host::Look::kSmooth, true, true)->Apply(Sizes);

}  // namespace
