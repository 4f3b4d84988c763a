// What a second of music costs: libxmp's rendering and note detection alone, and the whole
// resident player on the emulated PC's clock (its 5 ms audio events and its 50 Hz tick). One
// iteration is one second of music, so the CPU time per iteration in milliseconds, divided by
// ten, is the share of a core it takes.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "demovt/audio_sink.h"
#include "demovt/default_song.h"
#include "demovt/music.h"
#include "demovt/resident_player.h"
#include "pc/machine.h"

namespace {

constexpr int kRate = 48'000;

std::unique_ptr<demovt::Music> Load(const std::string& file) {
  if (file.empty()) return demovt::Music::FromMemory(demovt::DefaultSong(), "the built-in song");
  return demovt::Music::FromFile(file);
}

// The ticks of one second; tempo changes aside, 50 of them at 125 BPM.
void MusicRender(benchmark::State& state, const std::string& file) {
  if (!file.empty() && !std::filesystem::exists(file)) {
    state.SkipWithError((file + " is missing (njam-data)").c_str());
    return;
  }
  auto music = Load(file);
  music->Start(kRate);
  for (auto _ : state) {
    std::int64_t frames = 0;
    while (frames < kRate) {
      const demovt::Music::Tick tick = music->PlayTick();
      benchmark::DoNotOptimize(tick.struck);
      frames += static_cast<std::int64_t>(tick.stereo.size() / 2);
    }
  }
  state.counters["channels"] = music->channels();
}

// A second of the machine's clock with the player installed and playing, or without it: the
// difference is the player's (the rest is the VGA composing its frames).
void MachineSecond(benchmark::State& state, const std::string& file, bool with_player) {
  if (!file.empty() && !std::filesystem::exists(file)) {
    state.SkipWithError((file + " is missing (njam-data)").c_str());
    return;
  }
  pc::Machine machine;
  demovt::NullSink sink(kRate);
  std::unique_ptr<demovt::ResidentPlayer> player;
  if (with_player) {
    player = std::make_unique<demovt::ResidentPlayer>(machine, Load(file), &sink);
    player->Install();
    machine.FarCall(player->entry_address(), static_cast<std::uint16_t>(demovt::Command::kStart));
  }
  for (auto _ : state) {
    for (int ms = 0; ms < 1000; ++ms) machine.Charge(pc::FromMilliseconds(1));
  }
}

BENCHMARK_CAPTURE(MusicRender, default_song, std::string())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MusicRender, satisfy_xm, std::string("/usr/share/games/njam/data/satisfy.xm"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MachineSecond, no_player, std::string(), false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MachineSecond, default_song, std::string(), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(MachineSecond, satisfy_xm, std::string("/usr/share/games/njam/data/satisfy.xm"),
                  true)
    ->Unit(benchmark::kMillisecond);

}  // namespace
