#include "host/cli/run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "host/cli/signals.h"
#include "host/core/assembly.h"
#include "host/core/front_end.h"
#include "host/core/picture_check.h"
#include "host/look/look.h"
#include "host/output/png.h"
#include "host/output/wav_sink.h"
#ifdef RUVADORU_HAS_RECORD
#include "host/record/progress.h"
#include "host/record/recording_tap.h"
#endif
#ifdef RUVADORU_HAS_WINDOW
#include "host/window/window_front_end.h"
#endif

namespace host {

namespace {

std::string SignalName(int signal) {
  return std::string("SIG") + sigabbrev_np(signal);
}

// A failure of one of the host's outputs is said in one line when it happens; any of them makes
// the exit code kExitCannotWrite.
class Failures {
 public:
  void Say(const std::exception& e) {
    std::fprintf(stderr, "ruvadoru: %s\n", e.what());
    any_ = true;
  }
  void Note() { any_ = true; }
  bool any() const { return any_; }

 private:
  bool any_ = false;
};

// Throws OutputError.
void TakeShot(const pc::Frame& frame, const Shot& shot, const Options& options) {
  if (frame.pixels.empty()) {
    std::fprintf(stderr, "ruvadoru: no frame was complete at %.3f s for %s\n",
                 pc::ToSeconds(shot.at), shot.path.c_str());
    return;
  }
  if (shot.with_look) {
    const Size size = InitialWindowSize(std::max(1, options.scale), {});
    const std::vector<std::uint32_t> picture =
        RenderPicture(frame, size, options.look, options.integer_scale);
    WritePng(picture.data(), size.width, size.height, size.width, shot.path);
  } else {
    WritePng(frame, shot.path);
  }
}

// What the command line watches at every frame: the signals, and a --record's failure and
// progress.
class CommandLineTap : public Tap {
 public:
  explicit CommandLineTap(SignalWatch& signals) : signals_(signals) {}

  void Poll(RunControl& run) override {
    // A power-off signal ends the run at once, with its own exit code.
    if (const int signal = signals_.power_off_signal())
      run.PowerOff(SignalWatch::ExitCode(signal), SignalName(signal));
    // Ctrl+C is Ctrl-Break while the program runs; after its end it only ends the closing
    // screen, and the program's code stands.
    if (signals_.TakeInterrupt()) {
      if (run.program_ended())
        run.PowerOff(0, "interrupted");
      else
        run.Break();
    }
#ifdef RUVADORU_HAS_RECORD
    if (!recording_) return;
    if (recording_->failed()) {
      ClearProgress();
      run.PowerOff(kExitCannotWrite, recording_->failure());
    }
    if (progress_) progress_->Update(run.now(), recording_->frames());
#endif
  }

#ifdef RUVADORU_HAS_RECORD
  // `progress_end`: for a headless run, the virtual time it ends at, for a progress bar on a
  // terminal.
  void Watch(const record::RecordingTap& recording, std::optional<pc::Ticks> progress_end) {
    recording_ = &recording;
    if (progress_end) progress_.emplace(*progress_end, stderr);
  }
  // Takes the progress bar off the terminal, before any line about the run's end.
  void ClearProgress() {
    if (progress_) progress_->Done();
  }
  // The run came to the end it was meant to have, at `now`: the bar full, as a line.
  void FinishProgress(pc::Ticks now) {
    if (progress_) progress_->Finish(now, recording_->frames());
  }
#else
  void ClearProgress() {}
  void FinishProgress(pc::Ticks) {}
#endif

 private:
  SignalWatch& signals_;
#ifdef RUVADORU_HAS_RECORD
  const record::RecordingTap* recording_ = nullptr;
  std::optional<record::Progress> progress_;
#endif
};

// The host's own outputs of a run, finished at every end.
struct Outputs {
  std::unique_ptr<OutputFile> timing_log;
  std::unique_ptr<WavSink> wav;
  std::unique_ptr<SoundCopy> wav_tap;
#ifdef RUVADORU_HAS_RECORD
  std::unique_ptr<record::RecordingTap> recording;
#endif

  // The recording, the WAV's header, the timing log.
  void Finish(pc::Ticks now, Failures& failures) {
#ifdef RUVADORU_HAS_RECORD
    if (recording) {
      try {
        recording->Finish(now);
        std::fprintf(stderr, "ruvadoru: wrote %s\n", recording->path().c_str());
      } catch (const OutputError& e) {
        // A failure that powered the machine off has been said already.
        if (!failures.any()) failures.Say(e);
      }
    }
#else
    (void)now;
#endif
    if (wav) {
      try {
        wav->Close();
      } catch (const OutputError& e) {
        failures.Say(e);
      }
    }
    if (timing_log) {
      try {
        timing_log->Commit();
      } catch (const OutputError& e) {
        failures.Say(e);
      }
    }
  }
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
  for (const Shot& shot : options.shots) config.shots.push_back(shot.at);
  // Where somebody watches, and in every recording, so that one made headless ends as one made
  // in a window does.
  if (!options.headless || options.record) config.closing_screen = kClosingScreen;
  config.border = options.border;
  config.console = options.console;
  return config;
}

#ifdef RUVADORU_HAS_RECORD
// When a headless recording is to end: at the time limit, or with the closing screen after the
// first key that ends the program, whichever is sooner (a headless recording has one of them).
pc::Ticks ExpectedEnd(const Options& options) {
  const auto key = FirstEndingKey(options.keys);
  if (!key) return *options.until;
  return std::min(options.until.value_or(*key + kClosingScreen), *key + kClosingScreen);
}

record::RecorderConfig RecordingOf(const Options& options, std::string path) {
  return {std::move(path), options.record_size, options.record_lossless, options.record_fps,
          options.look,    !options.no_player,  options.record_quality};
}
#endif

#ifdef RUVADORU_HAS_WINDOW
std::unique_ptr<FrontEnd> OpenWindow(const Options& options, OutputFile* timing_log) {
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
  window.bindings = options.bindings;
  window.volume = options.volume;
  std::string error;
  auto front_end = MakeWindowFrontEnd(window, error);
  if (!front_end)
    std::fprintf(stderr, "ruvadoru: cannot open a window (%s); use --headless to run without one\n",
                 error.c_str());
  return front_end;
}
#endif

// A recording asked of a build without the recorder: said, and true.
bool LacksRecorder([[maybe_unused]] const Options& options) {
#ifndef RUVADORU_HAS_RECORD
  if (options.record) {
    std::fprintf(stderr,
                 "ruvadoru: this build has no recorder; --record needs one built with it\n");
    return true;
  }
#endif
  return false;
}

// The window, or nobody; nullptr when the window cannot open (said on standard error).
std::unique_ptr<FrontEnd> MakeFrontEnd(const Options& options, OutputFile* timing_log) {
  if (options.headless) return std::make_unique<HeadlessFrontEnd>();
#ifdef RUVADORU_HAS_WINDOW
  return OpenWindow(options, timing_log);
#else
  (void)timing_log;
  std::fprintf(stderr, "ruvadoru: this build has no window; use --headless to run without one\n");
  return nullptr;
#endif
}

// Opens the outputs the options ask for and attaches them to the run; false when one cannot be
// written (said).
bool OpenOutputs(const Options& options, Assembly& pc, FrontEnd& front_end, CommandLineTap& tap,
                 Outputs& outputs, Failures& failures) {
  try {
#ifdef RUVADORU_HAS_RECORD
    // A recording starts at power-on and ends with the run; headless, a progress bar shows how
    // far it is to the run's end.
    if (options.record) {
      const demovt::AudioSink* device = front_end.audio();
      outputs.recording = std::make_unique<record::RecordingTap>(
          RecordingOf(options, *options.record),
          device ? device->rate_hz() : record::kRecordingRateHz, pc.machine().now());
      pc.Attach(*outputs.recording);
      std::optional<pc::Ticks> end;
      if (options.headless) end = ExpectedEnd(options);
      tap.Watch(*outputs.recording, end);
    }
#else
    (void)tap;
#endif
    if (options.wav) {
      const demovt::AudioSink* device = front_end.audio();
      outputs.wav = std::make_unique<WavSink>(*options.wav,
                                              device ? device->rate_hz() : WavSink::kDefaultRate);
      outputs.wav_tap = std::make_unique<SoundCopy>(*outputs.wav);
      pc.Attach(*outputs.wav_tap);
    }
  } catch (const OutputError& e) {
    failures.Say(e);
    return false;
  }
  return true;
}

// The lines about how the run ended, and its exit code before the outputs are finished.
int Report(const Options& options, const RunResult& result, const SignalWatch& signals,
           Failures& failures) {
  int code = result.exit_code;
  if (result.powered_off && code == kExitTimeLimit)
    std::fprintf(stderr, "ruvadoru: the program was still running at %.3f s; powered off\n",
                 pc::ToSeconds(result.ended_at));
  if (result.powered_off && code == kExitCannotWrite) {
    std::fprintf(stderr, "ruvadoru: %s\n", result.power_off_reason.c_str());
    failures.Note();
  }
  // Also during the closing screen, after the program's own end.
  if (const int signal = signals.power_off_signal()) {
    std::fprintf(stderr, "ruvadoru: %s at %.3f s; powered off\n", SignalName(signal).c_str(),
                 pc::ToSeconds(result.stopped_at));
    code = SignalWatch::ExitCode(signal);
  }
  for (std::size_t i = 0; i < options.shots.size(); ++i)
    if (!result.shots_taken[i])
      std::fprintf(stderr,
                   "ruvadoru: the shot at %.3f s (%s) was not taken: the run ended at %.3f s\n",
                   pc::ToSeconds(options.shots[i].at), options.shots[i].path.c_str(),
                   pc::ToSeconds(result.stopped_at));
  return code;
}

std::optional<std::filesystem::path> DriveOf(const Options& options,
                                             const std::filesystem::path& executable) {
  if (options.drive) return *options.drive;
  if (auto built_in = FindBuiltInDrive(executable)) return built_in;
  std::fprintf(stderr,
               "ruvadoru: the built-in drive folder is missing beside %s; name one with --drive\n",
               executable.c_str());
  return std::nullopt;
}

// The PC for the options, its shots written as they are taken; nullptr when the drive or the
// music cannot be used (said). Warns about a picture the intro will not show as meant.
std::unique_ptr<Assembly> Assemble(const Options& options, const std::filesystem::path& drive,
                                   Failures& failures) {
  AssemblyConfig config = ConfigFor(options, drive);
  config.on_shot = [&options, &failures](std::size_t i, const pc::Frame& frame) {
    try {
      TakeShot(frame, options.shots[i], options);
    } catch (const OutputError& e) {
      failures.Say(e);
    }
  };
  std::unique_ptr<Assembly> pc;
  try {
    pc = std::make_unique<Assembly>(std::move(config));
  } catch (const AssemblyError& e) {
    std::fprintf(stderr, "ruvadoru: %s\n", e.what());
    return nullptr;
  }
  // The intro opens the picture only after it found the player.
  if (!options.no_player)
    if (const auto warning = CheckPicture(drive))
      std::fprintf(stderr, "ruvadoru: warning: %s\n", warning->c_str());
  return pc;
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
  if (LacksRecorder(options)) return kExitNoDisplay;
  const auto drive = DriveOf(options, executable);
  if (!drive) return kExitNoInput;
  Failures failures;
  // The drive and the music are checked before a window opens.
  const std::unique_ptr<Assembly> pc = Assemble(options, *drive, failures);
  if (!pc) return kExitNoInput;

  Outputs outputs;
  if (options.timing_log) {
    try {
      outputs.timing_log = std::make_unique<OutputFile>(*options.timing_log);
    } catch (const OutputError& e) {
      failures.Say(e);
      return kExitCannotWrite;
    }
  }
  const std::unique_ptr<FrontEnd> front_end = MakeFrontEnd(options, outputs.timing_log.get());
  if (!front_end) return kExitNoDisplay;
  CommandLineTap tap(signals);
  pc->Attach(tap);
  if (!OpenOutputs(options, *pc, *front_end, tap, outputs, failures)) return kExitCannotWrite;

  RunResult result;
  try {
    result = pc->Run(*front_end);
    if (signals.power_off_signal() || (result.powered_off && result.exit_code == kExitCannotWrite))
      tap.ClearProgress();
    else
      tap.FinishProgress(result.stopped_at);
  } catch (const pc::MachineFault& fault) {
    tap.ClearProgress();
    std::fprintf(stderr, "ruvadoru: the machine stopped: %s\n", fault.what());
    outputs.Finish(pc->machine().now(), failures);
    return kExitFault;
  }
  const int code = Report(options, result, signals, failures);
  outputs.Finish(result.stopped_at, failures);
  return failures.any() ? kExitCannotWrite : code;
}

}  // namespace host
