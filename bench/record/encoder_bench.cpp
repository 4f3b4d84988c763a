// The encoder alone at the default recording size: how many frames a second each codec takes,
// on a picture like the intro's (a still picture under bars that change every frame).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/record/encoder.h"

namespace {

constexpr int kWidth = 1440, kHeight = 1080;

std::vector<std::uint32_t> Picture(int frame) {
  std::vector<std::uint32_t> p(static_cast<std::size_t>(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const bool bar = ((y + frame * 3) / 8) % 9 == 0;
      p[static_cast<std::size_t>(y) * kWidth + x] =
          bar ? 0x2040c0u + static_cast<std::uint32_t>(y % 64) * 0x0303
              : ((x / 90 + y / 90) % 5 == 0 ? 0xc08020u : 0x101010u);
    }
  }
  return p;
}

void Encode(benchmark::State& state, const char* file, bool lossless) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("ruvadoru-bench-" + std::to_string(getpid()) + file);
  std::vector<std::vector<std::uint32_t>> pictures;
  // Picture 24 would equal picture 0, as 24 steps of 3 lines make up the bars' whole period of 72,
  // so the set repeats without a jump.
  for (int k = 0; k < 24; ++k) pictures.push_back(Picture(k));
  const std::vector<std::int16_t> sound(2 * 685, 1000);  // a frame's worth
  std::int64_t frames = 0;
  for (auto _ : state) {
    // Opening and finishing the recording are inside the timed loop, so the rate includes them as
    // well as the 280 frames.
    host::record::Encoder encoder({path.string(), kWidth, kHeight, lossless, 0, 48'000});
    for (int k = 0; k < 280; ++k, ++frames) {
      encoder.AddVideo(pictures[k % pictures.size()], k * host::record::kVgaFrameTicks);
      encoder.AddAudio(sound);
    }
    // The end time is one frame past the start of the last picture, number 279, so it covers that
    // picture's whole length.
    encoder.Finish(280 * host::record::kVgaFrameTicks);
  }
  std::filesystem::remove(path);
  state.counters["frames/s"] =
      benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(Encode, H264Mp4, ".mp4", false)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Encode, Ffv1Mkv, ".mkv", true)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Encode, Vp9Webm, ".webm", false)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
