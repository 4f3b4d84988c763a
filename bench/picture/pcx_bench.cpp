// LoadPcx of the default picture on the emulated PC: host time per load, and the virtual time
// the load takes on the emulated machine.

#include <benchmark/benchmark.h>

#include <filesystem>

#include "host/core/assembly.h"
#include "pc/bios.h"
#include "pc/machine.h"
#include "picture/pcx.h"

namespace {

using namespace picture;

void BM_LoadDefaultPicture(benchmark::State& state) {
  const std::filesystem::path drive = RUVADORU_BENCH_DRIVE;
  if (!std::filesystem::exists(drive / "RUVADORU.PCX")) {
    state.SkipWithError("no default picture in the built-in drive (tools/picgen not built)");
    return;
  }
  host::AssemblyConfig config;
  config.drive = drive;
  config.music.source = host::MusicChoice::Source::kNone;
  host::Assembly emulated(config);
  pc::Machine& machine = emulated.machine();
  machine.bios().SetMode(0x13);
  pc::Ticks virtual_time = 0;
  for (auto _ : state) {
    const pc::Ticks start = machine.now();
    machine.Run([] { LoadPcx("RUVADORU.PCX", PictureFile); });
    virtual_time += machine.now() - start;
  }
  if (PcxStatus != 0) state.SkipWithError("the default picture did not load");
  state.counters["virtual_ms_per_load"] =
      benchmark::Counter(pc::ToSeconds(virtual_time) * 1000.0, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_LoadDefaultPicture)->Unit(benchmark::kMicrosecond);

}  // namespace
