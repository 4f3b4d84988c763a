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
  int latency_frames() const override { return first_.latency_frames(); }
  void Release() override {
    first_.Release();
    second_.Release();
  }

 private:
  demovt::AudioSink& first_;
  demovt::AudioSink& second_;
};

// Throws OutputError; false when there was no frame to take.
bool TakeShot(const pc::Machine& machine, const Shot& shot, const Options& options) {
  const pc::Frame& frame = machine.vga().last_frame();
  if (frame.pixels.empty()) {
    std::fprintf(stderr, "ruvadoru: no frame was complete at %.3f s for %s\n",
                 pc::ToSeconds(shot.at), shot.path.c_str());
    return false;
  }
  if (shot.with_look) {
    const Size active = ActiveArea(frame, machine.vga().timing());
    const Size size = InitialWindowSize(std::max(1, options.scale), {});
    const std::vector<std::uint32_t> picture =
        Present(frame, active, size, options.look, options.integer_scale);
    WritePng(picture.data(), size.width, size.height, size.width, shot.path);
  } else {
    WritePng(frame, shot.path);
  }
  return true;
}

std::string SignalName(int signal) {
  return std::string("SIG") + sigabbrev_np(signal);
}

// A power-off signal ends the run at once, with its own exit code.
void PowerOffOnSignal(const SignalWatch& signals, pc::Machine& machine) {
  if (const int signal = signals.power_off_signal())
    machine.PowerOffNow(SignalWatch::ExitCode(signal), SignalName(signal));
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
    PowerOffOnSignal(signals_, machine);
    // Ctrl+C is Ctrl-Break while the program runs; after its end it only ends the closing
    // screen, and the program's code stands.
    if (signals_.TakeInterrupt()) {
      if (ended_) machine.PowerOffNow(0, "interrupted");
      machine.RequestBreak();
    }
    inner_.OnFrame(machine, frame);
  }
  demovt::AudioSink* audio() override {
    if (tee_) return tee_.get();
    if (wav_) return wav_.get();
    return inner_.audio();
  }
  void AfterExit(pc::Machine& machine) override {
    ended_ = true;
    inner_.AfterExit(machine);
  }

 private:
  FrontEnd& inner_;
  SignalWatch& signals_;
  bool ended_ = false;
  std::unique_ptr<WavSink> wav_;
  std::unique_ptr<TeeSink> tee_;
};

// A shot takes the last frame completed by its time. Frames complete every 14.3 ms but while
// a mode set restarts them, so those of the 20 ms before a shot are composed.
constexpr pc::Ticks kShotLookBack = pc::FromMilliseconds(20);

bool ShotWants(const std::vector<Shot>& shots, pc::Ticks completes_at) {
  for (const Shot& shot : shots)
    if (completes_at <= shot.at + 1 && completes_at + kShotLookBack >= shot.at) return true;
  return false;
}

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

std::unique_ptr<FrontEnd> MakeFrontEnd(const Options& options, OutputFile* timing_log,
                                       const pc::Machine& machine, SignalWatch& signals) {
  if (options.headless) return std::make_unique<HeadlessFrontEnd>();
  WindowOptions window;
  window.scale = options.scale;
  window.fullscreen = options.fullscreen;
  window.integer_scale = options.integer_scale;
  window.look = options.look;
  window.gpu = options.gpu;
  window.verbose = options.verbose;
  window.audio = !options.no_player;
  window.timing_log = timing_log;
  if (options.capture_dir) window.captures.dir = *options.capture_dir;
  window.captures.video = RecordingOf(options, "");
  window.captures.integer_scale = options.integer_scale;
  window.clock = &machine;
  // Paused, the clock stands still, but the signals still end the run.
  window.while_paused = [&signals](pc::Machine& m) { PowerOffOnSignal(signals, m); };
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
  // From the start: a signal while the PC is put together is taken at its first frame.
  SignalWatch signals;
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

  // A failure of one of the host's outputs is said in one line when it happens; any of them
  // makes the exit code kExitCannotWrite.
  bool output_failed = false;
  const auto failed = [&output_failed](const std::exception& e) {
    std::fprintf(stderr, "ruvadoru: %s\n", e.what());
    output_failed = true;
  };

  std::unique_ptr<OutputFile> timing_log;
  if (options.timing_log) {
    try {
      timing_log = std::make_unique<OutputFile>(*options.timing_log);
    } catch (const OutputError& e) {
      failed(e);
      return kExitCannotWrite;
    }
  }
  const std::unique_ptr<FrontEnd> window_or_headless =
      MakeFrontEnd(options, timing_log.get(), pc->machine(), signals);
  if (!window_or_headless) return kExitNoDisplay;
  // A recording starts at power-on and ends with the run; headless, a progress bar shows how
  // far it is to the run's end.
  std::unique_ptr<record::RecordingFrontEnd> recording;
  if (options.record) {
    std::optional<pc::Ticks> end;
    // Not value_or: its argument, the last key, would be looked at with a time limit and no key.
    if (options.headless) end = options.until ? *options.until : options.keys.back().at;
    try {
      recording = std::make_unique<record::RecordingFrontEnd>(
          *window_or_headless, pc->machine(), RecordingOf(options, *options.record), end);
    } catch (const OutputError& e) {
      failed(e);
      return kExitCannotWrite;
    }
  }
  HostFrontEnd front_end(recording ? *recording : *window_or_headless, signals);
  if (options.wav) {
    try {
      front_end.AlsoToWav(*options.wav);
    } catch (const OutputError& e) {
      failed(e);
      return kExitCannotWrite;
    }
  }

  pc::Machine& machine = pc->machine();
  // Headless, nobody looks at the frames but the shots.
  if (options.headless && !recording)
    machine.vga().SetFrameFilter(
        [&options](pc::Ticks completes_at) { return ShotWants(options.shots, completes_at); });
  std::vector<bool> shot_due(options.shots.size(), true);
  for (std::size_t i = 0; i < options.shots.size(); ++i)
    machine.Schedule(options.shots[i].at + 1, [&, i] {
      shot_due[i] = false;
      try {
        TakeShot(machine, options.shots[i], options);
      } catch (const OutputError& e) {
        failed(e);
      }
    });

  // Every end finishes the outputs: the recording, the WAV's header, the timing log.
  const auto finish_outputs = [&] {
    if (recording) {
      try {
        recording->Finish(machine.now());
      } catch (const OutputError& e) {
        // A failure that powered the machine off has been said already.
        if (!output_failed) failed(e);
        output_failed = true;
      }
    }
    if (WavSink* wav = front_end.wav()) {
      try {
        wav->Close();
      } catch (const OutputError& e) {
        failed(e);
      }
    }
    if (timing_log) {
      try {
        timing_log->Commit();
      } catch (const OutputError& e) {
        failed(e);
      }
    }
  };

  RunResult result;
  try {
    result = pc->Run(front_end);
    if (recording) recording->ClearProgress();  // before any line about the run's end
  } catch (const pc::MachineFault& fault) {
    if (recording) recording->ClearProgress();
    std::fprintf(stderr, "ruvadoru: the machine stopped: %s\n", fault.what());
    finish_outputs();
    return kExitFault;
  }

  int code = result.exit_code;
  if (result.powered_off && code == kExitTimeLimit)
    std::fprintf(stderr, "ruvadoru: the program was still running at %.3f s; powered off\n",
                 pc::ToSeconds(result.ended_at));
  if (result.powered_off && code == kExitCannotWrite) {
    std::fprintf(stderr, "ruvadoru: %s\n", result.power_off_reason.c_str());
    output_failed = true;
  }
  // Also during the closing screen, after the program's own end.
  if (const int signal = signals.power_off_signal()) {
    std::fprintf(stderr, "ruvadoru: %s at %.3f s; powered off\n", SignalName(signal).c_str(),
                 pc::ToSeconds(machine.now()));
    code = SignalWatch::ExitCode(signal);
  }
  for (std::size_t i = 0; i < options.shots.size(); ++i)
    if (shot_due[i])
      std::fprintf(stderr,
                   "ruvadoru: the shot at %.3f s (%s) was not taken: the run ended at %.3f s\n",
                   pc::ToSeconds(options.shots[i].at), options.shots[i].path.c_str(),
                   pc::ToSeconds(machine.now()));
  finish_outputs();
  return output_failed ? kExitCannotWrite : code;
}

}  // namespace host
