// One exact shot written as PNG: the intro's frames at three moments (the sync notice in text
// mode, the picture under the bars with a lamp lit, the closing screen), as --shot writes them.
//   png_bench [--benchmark_filter=bars]

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/core/assembly.h"
#include "host/output/png.h"

namespace {

// The frames the program shows at 0.6 s, 4.858 s and 6.4 s of a run that ends at 6 s.
const std::vector<pc::Frame>& Frames() {
  static const std::vector<pc::Frame> frames = [] {
    std::vector<pc::Frame> taken;
    host::AssemblyConfig config;
    config.drive = RUVADORU_BENCH_DRIVE;
    config.keys = {{pc::FromSeconds(6), host::KeyEvent::Kind::kPress, 0x01}};
    config.shots = {pc::FromSeconds(0.6), pc::FromSeconds(4.858), pc::FromSeconds(6.4)};
    config.closing_screen = host::kClosingScreen;
    config.on_shot = [&](std::size_t, const pc::Frame& frame) { taken.push_back(frame); };
    host::Assembly pc(config);
    host::HeadlessFrontEnd headless;
    pc.Run(headless);
    return taken;
  }();
  return frames;
}

void Write(benchmark::State& state) {
  const pc::Frame& frame = Frames().at(static_cast<std::size_t>(state.range(0)));
  const std::string path = std::filesystem::temp_directory_path() /
                           ("ruvadoru-png-bench-" + std::to_string(getpid()) + ".png");
  for (auto _ : state) host::WritePng(frame, path);
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file) {
    std::fseek(file, 0, SEEK_END);
    state.counters["bytes"] = static_cast<double>(std::ftell(file));
    std::fclose(file);
  }
  std::remove(path.c_str());
}

BENCHMARK(Write)->ArgName("text_bars_closing")->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
