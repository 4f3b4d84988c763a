// CPU use and frame pacing of a windowed run: a raster-bar workload like the intro's (mode 13h, a
// picture, palette entry 0 rewritten on every scan line while the program busy-waits on Input
// Status #1, a 50 Hz timer tick that renders the music) shown through the window front end.
//
//   window_bench [--seconds S] [--scale N] [--look sharp|smooth|crt] [--log FILE]
//
// Prints the process's CPU time over the run as a share of one core, the intervals between the
// frames shown, and the sound queue's delay.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <string>
#include <vector>

#include "host/core/assembly.h"
#include "host/window/sdl_audio_sink.h"
#include "host/window/window_front_end.h"
#include "pc/bios.h"
#include "pc/machine.h"

namespace {

// The window, with something done after each frame it shows.
class Measured : public host::FrontEnd {
 public:
  Measured(host::FrontEnd& window, std::function<void()> after)
      : window_(window), after_(std::move(after)) {}
  void OnFrame(host::RunControl& run, const pc::Frame& frame) override {
    window_.OnFrame(run, frame);
    after_();
  }

 private:
  host::FrontEnd& window_;
  std::function<void()> after_;
};

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// 64000 bytes of mode 13h: diagonal bands of the default palette.
void PaintPicture(pc::Machine& machine) {
  for (std::uint16_t y = 0; y < 200; ++y)
    for (std::uint16_t x = 0; x < 320; ++x)
      machine.WriteByte(
          {static_cast<std::uint16_t>(y * 320 + x), 0xa000},
          static_cast<std::uint8_t>(x / 16 + y / 16 < 8 ? 0 : 16 + (x + y) / 8 % 200));
}

// One frame: wait for the retrace to begin, then a bar colour on every scan line with
// interrupts off, as the intro's raster bars do.
void DrawFrame(pc::Machine& machine, int frame) {
  while (machine.In(0x3da) & 0x08) {
  }
  while (!(machine.In(0x3da) & 0x08)) {
  }
  machine.DisableInterrupts();
  for (int line = 0; line < 400; ++line) {
    const auto shade = static_cast<std::uint8_t>((line + frame) % 64);
    machine.Out(0x3c8, 0);
    machine.Out(0x3c9, shade);
    machine.Out(0x3c9, static_cast<std::uint8_t>(63 - shade));
    while (machine.In(0x3da) & 0x01) {
    }
    while (!(machine.In(0x3da) & 0x01)) {
    }
    machine.Out(0x3c9, 16);
  }
  machine.EnableInterrupts();
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 20;
  host::WindowOptions options;
  options.scale = 2;
  options.title = "ruvadoru window bench";
  std::string log = "/tmp/ruvadoru-window-bench.log";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (arg == "--scale" && i + 1 < argc) {
      options.scale = std::atoi(argv[++i]);
    } else if (arg == "--look" && i + 1 < argc && host::LookNamed(argv[i + 1])) {
      options.look = *host::LookNamed(argv[++i]);
    } else if (arg == "--log" && i + 1 < argc) {
      log = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: window_bench [--seconds S] [--scale N] [--look sharp|smooth|crt] [--log FILE]\n");
      return 64;
    }
  }
  host::OutputFile log_file(log);
  options.timing_log = &log_file;

  std::string error;
  auto front_end = host::MakeWindowFrontEnd(options, error);
  if (!front_end) {
    std::fprintf(stderr, "window_bench: %s\n", error.c_str());
    return 69;
  }
  auto* sink = dynamic_cast<host::SdlAudioSink*>(front_end->audio());

  double latency_sum_ms = 0, latency_max_ms = 0;
  int latency_count = 0;
  double cpu_start = 0;
  auto wall_start = std::chrono::steady_clock::now();
  {
    // The PC as the program assembles it, without the player: the workload brings its own music.
    host::AssemblyConfig config;
    config.drive = std::filesystem::temp_directory_path();
    config.music.source = host::MusicChoice::Source::kNone;
    host::Assembly pc(config);
    pc::Machine& machine = pc.machine();
    Measured measured(*front_end, [&] {
      if (sink) {
        const double ms = 1000.0 * sink->latency_frames() / sink->rate_hz();
        latency_sum_ms += ms;
        latency_max_ms = std::max(latency_max_ms, ms);
        ++latency_count;
      }
    });
    // The music: a tone rendered at each tick up to the tick's time, as a player does.
    std::int64_t rendered = 0;
    std::vector<std::int16_t> samples;
    machine.SetVector(0x08, [&](pc::Registers&) {
      if (!sink) return;
      const std::int64_t due = pc::CountAt(machine.now(), sink->rate_hz());
      samples.clear();
      for (; rendered < due; ++rendered) {
        const double phase = 2 * std::numbers::pi * 440.0 * rendered / sink->rate_hz();
        const auto value = static_cast<std::int16_t>(4000 * std::sin(phase));
        samples.push_back(value);
        samples.push_back(value);
      }
      sink->Write(samples);
    });
    machine.timer().SetPeriod(pc::kTicksPerSecond / 50, machine.now());

    const pc::Ticks end = pc::FromSeconds(seconds);
    pc.Run(measured, [&] {
      machine.bios().SetMode(0x13);
      PaintPicture(machine);
      cpu_start = CpuSeconds();
      wall_start = std::chrono::steady_clock::now();
      for (int frame = 0; machine.now() < end; ++frame) DrawFrame(machine, frame);
    });
  }
  const double cpu = CpuSeconds() - cpu_start;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
  const host::SdlAudioSink::Stats audio = sink ? sink->stats() : host::SdlAudioSink::Stats{};
  const char* driver = sink ? sink->driver() : "none";
  front_end.reset();
  log_file.Commit();

  std::vector<double> shown_ms;
  std::ifstream in(log);
  for (long long wall_ns = 0, virtual_ns = 0; in >> wall_ns >> virtual_ns;)
    shown_ms.push_back(wall_ns / 1e6);
  std::vector<double> intervals;
  for (std::size_t i = 1; i < shown_ms.size(); ++i)
    intervals.push_back(shown_ms[i] - shown_ms[i - 1]);
  if (intervals.empty()) {
    std::fprintf(stderr, "window_bench: no frames were shown\n");
    return 1;
  }
  std::vector<double> sorted = intervals;
  std::sort(sorted.begin(), sorted.end());
  const double median = sorted[sorted.size() / 2];
  const auto within = std::count_if(intervals.begin(), intervals.end(),
                                    [&](double v) { return std::abs(v - median) <= 2.0; });
  std::printf("window bench: %.1f s wall, %.1f s virtual, scale %d, look %s, audio %s\n", wall,
              seconds, options.scale, host::NameOf(options.look), driver);
  std::printf("cpu: %.1f %% of one core (%.2f s)\n", 100 * cpu / wall, cpu);
  std::printf("frames shown: %zu (%.2f Hz)\n", shown_ms.size(),
              (shown_ms.size() - 1) / (shown_ms.back() / 1000));
  std::printf("interval: median %.3f ms, %.2f %% within 2 ms of it, min %.3f ms, max %.3f ms\n",
              median, 100.0 * within / intervals.size(), sorted.front(), sorted.back());
  if (latency_count)
    std::printf(
        "audio: queue delay mean %.1f ms, max %.1f ms; underruns %lld, dropped %lld frames\n",
        latency_sum_ms / latency_count, latency_max_ms, static_cast<long long>(audio.underruns),
        static_cast<long long>(audio.dropped_frames));
  return 0;
}
