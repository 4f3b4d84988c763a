#include "host/run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "demovt/default_song.h"
#include "demovt/music.h"
#include "demovt/resident_player.h"
#include "dos/dos.h"
#include "host/front_end.h"
#include "host/look/geometry.h"
#include "host/look/look.h"
#include "host/picture_check.h"
#include "host/png.h"
#include "host/signals.h"
#include "host/wav_sink.h"
#include "host/window/window_front_end.h"
#include "intro/intro.h"
#include "pc/machine.h"

namespace host {

namespace {

class HeadlessFrontEnd : public FrontEnd {
 public:
  void OnFrame(pc::Machine&, const pc::Frame&) override {}
  bool shows_frames() const override { return false; }
};

// A shot takes the last frame completed by its time. Frames complete every 14.3 ms but while
// a mode set restarts them, so those of the 20 ms before a shot are composed.
constexpr pc::Ticks kShotLookBack = pc::FromMilliseconds(20);

bool ShotWants(const std::vector<Shot>& shots, pc::Ticks completes_at) {
  for (const Shot& shot : shots)
    if (completes_at <= shot.at + 1 && completes_at + kShotLookBack >= shot.at) return true;
  return false;
}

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

void ScheduleKey(pc::Machine& machine, const KeyEvent& key) {
  machine.Schedule(key.at, [&machine, key] {
    switch (key.kind) {
      case KeyEvent::Kind::kPress: machine.PressKey(key.scan_code); break;
      case KeyEvent::Kind::kRelease: machine.PressKey(key.scan_code | pc::scan::kBreakBit); break;
      case KeyEvent::Kind::kBreak: machine.RequestBreak(); break;
    }
  });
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
  std::error_code ec;
  if (!std::filesystem::is_directory(drive, ec)) {
    std::fprintf(stderr, "ruvadoru: drive folder %s is not a folder\n", drive.c_str());
    return kExitNoInput;
  }

  // The intro opens the picture only after it found the player.
  if (!options.no_player)
    if (const auto warning = CheckPicture(drive))
      std::fprintf(stderr, "ruvadoru: warning: %s\n", warning->c_str());

  // A module that cannot be loaded stops the run before the intro starts.
  std::unique_ptr<demovt::Music> music;
  if (!options.no_player) {
    try {
      music = options.music ? demovt::Music::FromFile(*options.music)
                            : demovt::Music::FromMemory(demovt::DefaultSong(), "the built-in song");
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ruvadoru: %s\n", e.what());
      return kExitNoInput;
    }
  }

  std::unique_ptr<FrontEnd> front_end;
  if (options.headless) {
    front_end = std::make_unique<HeadlessFrontEnd>();
  } else {
    WindowOptions window;
    window.scale = options.scale;
    window.fullscreen = options.fullscreen;
    window.integer_scale = options.integer_scale;
    window.look = options.look;
    window.audio = !options.no_player;
    window.timing_log = options.timing_log.value_or("");
    std::string error;
    front_end = MakeWindowFrontEnd(window, error);
    if (!front_end) {
      std::fprintf(stderr,
                   "ruvadoru: cannot open a window (%s); use --headless to run without one\n",
                   error.c_str());
      return kExitNoDisplay;
    }
  }

  pc::Machine machine;
  machine.vga().SetBorder(options.border);
  dos::Dos dos(machine, dos::DosConfig{.drive = drive, .output_is_console = options.console});
  dos.Install();

  std::unique_ptr<WavSink> wav;
  if (options.wav && music) {
    const int rate = front_end->audio() ? front_end->audio()->rate_hz() : WavSink::kDefaultRate;
    try {
      wav = std::make_unique<WavSink>(*options.wav, rate);
    } catch (const OutputError& e) {
      std::fprintf(stderr, "ruvadoru: %s\n", e.what());
      return kExitCannotWrite;
    }
  }
  std::unique_ptr<TeeSink> tee;
  demovt::AudioSink* audio = front_end->audio();
  if (audio && wav)
    audio = (tee = std::make_unique<TeeSink>(*audio, *wav)).get();
  else if (wav)
    audio = wav.get();

  std::unique_ptr<demovt::ResidentPlayer> player;
  if (music) {
    player = std::make_unique<demovt::ResidentPlayer>(machine, std::move(music), audio);
    player->Install();
  }

  SignalWatch signals;
  machine.vga().SetFrameSink([&](const pc::Frame& frame) {
    if (const int signal = signals.power_off_signal())
      machine.PowerOffNow(SignalWatch::ExitCode(signal), std::string("SIG") + sigabbrev_np(signal));
    if (signals.TakeInterrupt()) machine.RequestBreak();
    front_end->OnFrame(machine, frame);
  });
  if (!front_end->shows_frames())
    machine.vga().SetFrameFilter(
        [&options](pc::Ticks completes_at) { return ShotWants(options.shots, completes_at); });
  // One tick past the shot's time, so that a frame completed exactly then counts.
  for (const Shot& shot : options.shots)
    machine.Schedule(shot.at + 1,
                     [&machine, &shot, &options] { TakeShot(machine, shot, options); });
  for (const KeyEvent& key : options.keys) ScheduleKey(machine, key);
  if (options.until)
    machine.Schedule(*options.until,
                     [&machine] { machine.PowerOffNow(kExitTimeLimit, "time limit"); });

  int code = 0;
  try {
    code = machine.Run(RunIntro);
  } catch (const pc::MachineFault& fault) {
    std::fprintf(stderr, "ruvadoru: the machine stopped: %s\n", fault.what());
    return kExitFault;
  }

  if (machine.powered_off()) {
    if (code == kExitTimeLimit)
      std::fprintf(stderr, "ruvadoru: the program was still running at %.3f s; powered off\n",
                   pc::ToSeconds(machine.now()));
    if (signals.power_off_signal())
      std::fprintf(stderr, "ruvadoru: %s at %.3f s; powered off\n",
                   machine.power_off_reason().c_str(), pc::ToSeconds(machine.now()));
  } else {
    // The screen stays as the program left it; shots still to come are taken of it.
    try {
      front_end->AfterExit(machine);
      if (!options.shots.empty())
        while (machine.now() <= options.shots.back().at + 1)
          machine.Charge(pc::FromMilliseconds(1));
    } catch (const pc::PowerOff&) {
    }
  }
  if (player) player->Finish();
  if (wav) {
    try {
      wav->Close();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ruvadoru: %s\n", e.what());
    }
  }
  return code;
}

}  // namespace host
