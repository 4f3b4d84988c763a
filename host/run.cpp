#include "host/run.h"

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>

#include "host/assembly.h"
#include "host/front_end.h"
#include "host/png.h"
#include "host/window/window_front_end.h"

namespace host {

namespace {

volatile std::sig_atomic_t interrupted = 0;

extern "C" void OnSigint(int) {
  interrupted = 1;
}

// Ctrl+C in the terminal is Ctrl-Break for DOS, reported at the next frame.
class BreakOnSigint : public FrontEnd {
 public:
  explicit BreakOnSigint(FrontEnd& inner) : inner_(inner) {}
  void OnFrame(pc::Machine& machine, const pc::Frame& frame) override {
    if (interrupted) {
      interrupted = 0;
      machine.RequestBreak();
    }
    inner_.OnFrame(machine, frame);
  }
  demovt::AudioSink* audio() override { return inner_.audio(); }
  void AfterExit(pc::Machine& machine) override { inner_.AfterExit(machine); }

 private:
  FrontEnd& inner_;
};

void TakeShot(const pc::Machine& machine, const Shot& shot) {
  const pc::Frame& frame = machine.vga().last_frame();
  if (frame.pixels.empty()) {
    std::fprintf(stderr, "ruvadoru: no frame was complete at %.3f s for %s\n",
                 pc::ToSeconds(shot.at), shot.path.c_str());
    return;
  }
  std::string error;
  if (!WritePng(frame, shot.path, error)) std::fprintf(stderr, "ruvadoru: %s\n", error.c_str());
}

AssemblyConfig ConfigFor(const Options& options, const std::filesystem::path& drive) {
  AssemblyConfig config;
  config.drive = drive;
  if (options.no_player)
    config.music.source = MusicChoice::Source::kNone;
  else if (options.music)
    config.music = {MusicChoice::Source::kFile, *options.music};
  if (options.wav) config.wav = *options.wav;
  config.keys = options.keys;
  config.until = options.until;
  // One tick past the last shot's time, so that a frame completed exactly then counts.
  if (!options.shots.empty()) config.hold_until = options.shots.back().at + 1;
  config.border = options.border;
  return config;
}

std::unique_ptr<FrontEnd> MakeFrontEnd(const Options& options) {
  if (options.headless) return std::make_unique<HeadlessFrontEnd>();
  WindowOptions window;
  window.scale = options.scale;
  window.fullscreen = options.fullscreen;
  window.integer_scale = options.integer_scale;
  window.sharp = options.sharp;
  window.audio = !options.no_player;
  window.timing_log = options.timing_log.value_or("");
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
  const std::unique_ptr<FrontEnd> front_end = MakeFrontEnd(options);
  if (!front_end) return kExitNoDisplay;
  BreakOnSigint front(*front_end);

  for (const Shot& shot : options.shots)
    pc->machine().Schedule(shot.at + 1,
                           [&machine = pc->machine(), &shot] { TakeShot(machine, shot); });

  std::signal(SIGINT, OnSigint);
  RunResult result;
  try {
    result = pc->Run(front);
  } catch (const AssemblyError& e) {
    std::fprintf(stderr, "ruvadoru: %s\n", e.what());
    return kExitNoInput;
  } catch (const pc::MachineFault& fault) {
    std::fprintf(stderr, "ruvadoru: the machine stopped: %s\n", fault.what());
    return kExitFault;
  }
  std::signal(SIGINT, SIG_DFL);

  if (result.powered_off && result.exit_code == kExitTimeLimit)
    std::fprintf(stderr, "ruvadoru: the program was still running at %.3f s; powered off\n",
                 pc::ToSeconds(result.ended_at));
  if (!result.capture_error.empty())
    std::fprintf(stderr, "ruvadoru: %s\n", result.capture_error.c_str());
  return result.exit_code;
}

}  // namespace host
