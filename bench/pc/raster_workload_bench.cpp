// How fast the emulated PC runs a raster-bar workload headless: poll Input Status #1 and rewrite
// palette entry 0 in every blanking interval, frames composed as on screen (no PNG written).

#include <benchmark/benchmark.h>

#include "pc/bios.h"
#include "pc/machine.h"

namespace {

void BM_RasterWorkload(benchmark::State& state) {
  pc::Machine machine;
  machine.bios().SetMode(0x13);
  std::uint64_t frames = 0;
  machine.vga().SetFrameSink([&](const pc::Frame&) { ++frames; });
  std::uint8_t shade = 0;
  const pc::Ticks start = machine.now();
  for (auto _ : state) {
    // One virtual second a round.
    const pc::Ticks end = machine.now() + pc::kTicksPerSecond;
    while (machine.now() < end) {
      machine.Out(0x3c8, 0);
      machine.Out(0x3c9, shade);
      machine.Out(0x3c9, 0);
      while (machine.In(0x3da) & 0x01) {
      }
      while (!(machine.In(0x3da) & 0x01)) {
      }
      machine.Out(0x3c9, shade = static_cast<std::uint8_t>((shade + 1) & 63));
    }
  }
  const double virtual_seconds = pc::ToSeconds(machine.now() - start);
  state.counters["emulated_x_realtime"] =
      benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_RasterWorkload)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
