// How fast the emulated PC runs headless with every frame composed as on screen (no PNG written):
// a raster-bar workload that polls Input Status #1 and rewrites palette entry 0 in every blanking
// interval, and a still screen of text with its cursor blinking, as the closing screen is.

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

void BM_TextScreen(benchmark::State& state) {
  pc::Machine machine;
  machine.bios().SetMode(0x03);
  // Every cell a character in colour, some of them blinking.
  for (std::uint32_t cell = 0; cell < 80 * 25; ++cell) {
    machine.memory().Write8(pc::memory_map::kTextMemory + 2 * cell,
                            static_cast<std::uint8_t>(0x20 + cell % 95));
    machine.memory().Write8(pc::memory_map::kTextMemory + 2 * cell + 1,
                            static_cast<std::uint8_t>(cell % 7 == 0 ? 0x9e : 0x07 + cell % 9));
  }
  std::uint64_t frames = 0;
  machine.vga().SetFrameSink([&](const pc::Frame&) { ++frames; });
  const pc::Ticks start = machine.now();
  for (auto _ : state) machine.Charge(pc::kTicksPerSecond);  // one virtual second a round
  const double virtual_seconds = pc::ToSeconds(machine.now() - start);
  state.counters["emulated_x_realtime"] =
      benchmark::Counter(virtual_seconds, benchmark::Counter::kIsRate);
  state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_TextScreen)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
