#include "host/run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/assembly.h"
#include "host/front_end.h"
#include "host/look/geometry.h"
#include "host/look/look.h"
#include "host/picture_check.h"
#include "host/png.h"
#include "host/record/record_front_end.h"
#include "host/signals.h"
#include "host/wav_sink.h"
#include "host/window/window_front_end.h"

namespace host {

namespace {

// The music to both the sound device and a WAV file.
class TeeSink : public demovt::AudioSink {
 public:
  TeeSink(demovt::AudioSink& first, demovt::AudioSink& second) : first_(first), second_(second) {}
  int rate_hz() const override { return first_.rate_hz(); }
  void Write(std::span<const std::int16_t> stereo) override {
    first_.Write(stereo);
    second_.Write(stereo);
  }
  int latency_samples() const override { return first_.latency_samples(); }
  void Release() override {
    first_.Release();
    second_.Release();
  }

 private:
  demovt::AudioSink& first_;
  demovt::AudioSink& second_;
};

void TakeShot(const pc::Machine& machine, const Shot& shot, const Options& options) {
  const pc::Frame& frame = machine.vga().last_frame();
  if (frame.pixels.empty()) {
    std::fprintf(stderr, "ruvadoru: no frame was complete at %.3f s for %s\n",
                 pc::ToSeconds(shot.at), shot.path.c_str());
    return;
  }
  try {
    if (shot.with_look) {
      const pc::CrtTiming& timing = machine.vga().timing();
      const Size active{std::min(frame.width, timing.dots_displayed()),
                        std::min(frame.height, timing.lines_displayed)};
      const Size size = InitialWindowSize(std::max(1, options.scale), {});
      const std::vector<std::uint32_t> picture =
          Present(frame, active, size, options.look, options.integer_scale);
      WritePng(picture.data(), size.width, size.height, size.width, shot.path);
    } else {
      WritePng(frame, shot.path);
    }
  } catch (const OutputError& e) {
    std::fprintf(stderr, "ruvadoru: %s\n", e.what());
  }
}

// The front end as the host runs it: signals looked at every frame, and the music also to the
// WAV file when there is one.
class HostFrontEnd : public FrontEnd {
 public:
  HostFrontEnd(FrontEnd& inner, SignalWatch& signals) : inner_(inner), signals_(signals) {}
  // Opens the WAV at the rate of the music; throws OutputError.
  void AlsoToWav(const std::string& path) {
    demovt::AudioSink* own = inner_.audio();
    wav_ = std::make_unique<WavSink>(path, own ? own->rate_hz() : WavSink::kDefaultRate);
    if (own) tee_ = std::make_unique<TeeSink>(*own, *wav_);
  }
  WavSink* wav() { return wav_.get(); }

  void OnFrame(pc::Machine& machine, const pc::Frame& frame) override {
    if (const int signal = signals_.power_off_signal())
      machine.PowerOffNow(SignalWatch::ExitCode(signal), std::string("SIG") + sigabbrev_np(signal));
    if (signals_.TakeInterrupt()) machine.RequestBreak();
    inner_.OnFrame(machine, frame);
  }
  demovt::AudioSink* audio() override {
    if (tee_) return tee_.get();
    if (wav_) return wav_.get();
    return inner_.audio();
  }
  void AfterExit(pc::Machine& machine) override { inner_.AfterExit(machine); }

 private:
  FrontEnd& inner_;
  SignalWatch& signals_;
  std::unique_ptr<WavSink> wav_;
  std::unique_ptr<TeeSink> tee_;
};

AssemblyConfig ConfigFor(const Options& options, const std::filesystem::path& drive) {
  AssemblyConfig config;
  config.drive = drive;
  if (options.no_player)
    config.music.source = MusicChoice::Source::kNone;
  else if (options.music)
    config.music = {MusicChoice::Source::kFile, *options.music};
  config.keys = options.keys;
  config.until = options.until;
  // One tick past the last shot's time, so that a frame completed exactly then counts.
  if (!options.shots.empty()) config.hold_until = options.shots.back().at + 1;
  config.border = options.border;
  config.console = options.console;
  return config;
}

record::RecorderConfig RecordingOf(const Options& options, std::string path) {
  return {std::move(path),    options.record_size, options.record_lossless,
          options.record_fps, options.look,        !options.no_player};
}

std::unique_ptr<FrontEnd> MakeFrontEnd(const Options& options, const pc::Machine& machine,
                                       SignalWatch& signals) {
  if (options.headless) return std::make_unique<HeadlessFrontEnd>();
  WindowOptions window;
  window.scale = options.scale;
  window.fullscreen = options.fullscreen;
  window.integer_scale = options.integer_scale;
  window.look = options.look;
  window.audio = !options.no_player;
  window.timing_log = options.timing_log.value_or("");
  if (options.capture_dir) window.captures.dir = *options.capture_dir;
  window.captures.video = RecordingOf(options, "");
  window.captures.integer_scale = options.integer_scale;
  window.clock = &machine;
  // Paused, the clock stands still, but the signals still end the run.
  window.while_paused = [&signals](pc::Machine& m) {
    if (const int signal = signals.power_off_signal())
      m.PowerOffNow(SignalWatch::ExitCode(signal), std::string("SIG") + sigabbrev_np(signal));
  };
  std::string error;
  auto front_end = MakeWindowFrontEnd(window, error);
  if (!front_end)
    std::fprintf(stderr, "ruvadoru: cannot open a window (%s); use --headless to run without one\n",
                 error.c_str());
  return front_end;
}

}  // namespace

std::optional<std::filesystem::path> FindBuiltInDrive(const std::filesystem::path& executable) {
  const auto dir = executable.parent_path();
  for (const auto& candidate :
       {dir / ".." / "data" / "drive", dir / ".." / "share" / "ruvadoru" / "drive"}) {
    std::error_code ec;
    if (std::filesystem::is_directory(candidate, ec))
      return std::filesystem::weakly_canonical(candidate, ec);
  }
  return std::nullopt;
}

int Run(const Options& options, const std::filesystem::path& executable) {
  std::filesystem::path drive;
  if (options.drive) {
    drive = *options.drive;
  } else if (const auto built_in = FindBuiltInDrive(executable)) {
    drive = *built_in;
  } else {
    std::fprintf(
        stderr, "ruvadoru: the built-in drive folder is missing beside %s; name one with --drive\n",
        executable.c_str());
    return kExitNoInput;
  }
  // The drive and the music are checked before a window opens.
  std::unique_ptr<Assembly> pc;
  try {
    pc = std::make_unique<Assembly>(ConfigFor(options, drive));
  } catch (const AssemblyError& e) {
    std::fprintf(stderr, "ruvadoru: %s\n", e.what());
    return kExitNoInput;
  }
  // The intro opens the picture only after it found the player.
  if (!options.no_player)
    if (const auto warning = CheckPicture(drive))
      std::fprintf(stderr, "ruvadoru: warning: %s\n", warning->c_str());

  SignalWatch signals;
  const std::unique_ptr<FrontEnd> window_or_headless =
      MakeFrontEnd(options, pc->machine(), signals);
  if (!window_or_headless) return kExitNoDisplay;
  // A recording starts at power-on and ends with the run; headless, a progress bar shows how
  // far it is to the run's end.
  std::unique_ptr<record::RecordingFrontEnd> recording;
  if (options.record) {
    std::optional<pc::Ticks> end;
    if (options.headless) end = options.until.value_or(options.keys.back().at);
    try {
      recording = std::make_unique<record::RecordingFrontEnd>(
          *window_or_headless, pc->machine(), RecordingOf(options, *options.record), end);
    } catch (const OutputError& e) {
      std::fprintf(stderr, "ruvadoru: %s\n", e.what());
      return kExitCannotWrite;
    }
  }
  HostFrontEnd front_end(recording ? *recording : *window_or_headless, signals);
  if (options.wav && !options.no_player) {
    try {
      front_end.AlsoToWav(*options.wav);
    } catch (const OutputError& e) {
      std::fprintf(stderr, "ruvadoru: %s\n", e.what());
      return kExitCannotWrite;
    }
  }

  pc::Machine& machine = pc->machine();
  for (const Shot& shot : options.shots)
    machine.Schedule(shot.at + 1,
                     [&machine, &shot, &options] { TakeShot(machine, shot, options); });

  RunResult result;
  try {
    result = pc->Run(front_end);
  } catch (const pc::MachineFault& fault) {
    std::fprintf(stderr, "ruvadoru: the machine stopped: %s\n", fault.what());
    return kExitFault;
  }

  if (result.powered_off) {
    if (result.exit_code == kExitTimeLimit)
      std::fprintf(stderr, "ruvadoru: the program was still running at %.3f s; powered off\n",
                   pc::ToSeconds(result.ended_at));
    if (result.exit_code == kExitCannotWrite)
      std::fprintf(stderr, "ruvadoru: %s\n", result.power_off_reason.c_str());
    if (signals.power_off_signal())
      std::fprintf(stderr, "ruvadoru: %s at %.3f s; powered off\n", result.power_off_reason.c_str(),
                   pc::ToSeconds(result.ended_at));
  }
  if (recording) {
    try {
      recording->Finish(machine.now());
    } catch (const OutputError& e) {
      if (result.exit_code != kExitCannotWrite) std::fprintf(stderr, "ruvadoru: %s\n", e.what());
      result.exit_code = kExitCannotWrite;
    }
  }
  if (WavSink* wav = front_end.wav()) {
    try {
      wav->Close();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ruvadoru: %s\n", e.what());
    }
  }
  return result.exit_code;
}

}  // namespace host
