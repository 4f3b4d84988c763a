#include "host/core/assembly.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "demovt/default_song.h"
#include "demovt/music.h"
#include "demovt/resident_player.h"
#include "dos/dos.h"
#include "host/core/exit_codes.h"
#include "intro/intro.h"

namespace host {

namespace {

// A drive DOS cannot list would show the intro a missing picture: said here instead.
AssemblyConfig WithDriveChecked(AssemblyConfig config) {
  const std::string folder = "drive folder " + config.drive.string();
  struct stat st {};
  if (::stat(config.drive.c_str(), &st) != 0)
    throw AssemblyError(folder + (errno == ENOENT
                                      ? " does not exist"
                                      : " cannot be read: " + std::string(std::strerror(errno))));
  if (!S_ISDIR(st.st_mode)) throw AssemblyError(folder + " is not a folder");
  // DOS lists the folder for every name it looks up, and opens the files in it.
  if (::access(config.drive.c_str(), R_OK | X_OK) != 0)
    throw AssemblyError(folder + " cannot be read: " + std::strerror(errno));
  return config;
}

std::unique_ptr<demovt::Music> LoadMusic(const MusicChoice& choice) {
  try {
    switch (choice.source) {
      case MusicChoice::Source::kBuiltIn:
        return demovt::Music::FromMemory(demovt::DefaultSong(), "the built-in song");
      case MusicChoice::Source::kFile: return demovt::Music::FromFile(choice.file);
      case MusicChoice::Source::kNone: break;
    }
  } catch (const std::exception& e) {
    throw AssemblyError(e.what());
  }
  return nullptr;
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

Assembly::Assembly(AssemblyConfig config)
    : config_(WithDriveChecked(std::move(config))),
      music_(LoadMusic(config_.music)),
      machine_(config_.costs) {
  intro::LoadIntro();
  machine_.vga().SetBorder(config_.border);
  dos_ = std::make_unique<dos::Dos>(machine_, dos::DosConfig{.drive = config_.drive,
                                                             .input_fd = config_.input_fd,
                                                             .output_fd = config_.output_fd,
                                                             .error_fd = config_.error_fd,
                                                             .output_is_console = config_.console});
  dos_->Install();
}

Assembly::~Assembly() = default;

RunResult Assembly::Run(FrontEnd& front_end) {
  return Run(front_end, intro::RunIntro);
}

RunResult Assembly::Run(FrontEnd& front_end, const std::function<void()>& program) {
  if (ran_) throw std::logic_error("an assembly runs its program once");
  ran_ = true;

  if (music_) {
    player_ =
        std::make_unique<demovt::ResidentPlayer>(machine_, std::move(music_), front_end.audio());
    player_->Install();
  }
  machine_.vga().SetFrameSink(
      [this, &front_end](const pc::Frame& frame) { front_end.OnFrame(machine_, frame); });
  for (const KeyEvent& key : config_.keys) ScheduleKey(machine_, key);
  if (config_.until)
    machine_.Schedule(*config_.until,
                      [this] { machine_.PowerOffNow(kExitTimeLimit, "time limit"); });

  RunResult result;
  result.exit_code = machine_.Run(program);
  result.ended_at = machine_.now();
  result.powered_off = machine_.powered_off();
  result.power_off_reason = machine_.power_off_reason();
  if (!result.powered_off) {
    // The screen stays as the program left it.
    try {
      front_end.AfterExit(machine_);
      if (config_.hold_until) {
        const pc::Ticks until = std::min(*config_.hold_until, result.ended_at + kClosingScreen);
        while (machine_.now() <= until) machine_.Charge(pc::FromMilliseconds(1));
      }
    } catch (const pc::PowerOff&) {
    }
  }
  if (player_) player_->Finish();
  return result;
}

}  // namespace host
