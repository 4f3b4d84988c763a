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

// A shot takes the last frame completed by its time. Frames complete every 14.3 ms but while
// a mode set restarts them, so those of the 20 ms before a shot are composed.
constexpr pc::Ticks kShotLookBack = pc::FromMilliseconds(20);

// The clock's step while the closing screen stands: frames keep coming as it advances.
constexpr pc::Ticks kClosingScreenStep = pc::FromMilliseconds(1);

}  // namespace

// Where the player's music goes: on to the front end's device, and to every tap that wants it,
// each piece with its place in the stream.
class Assembly::SoundBus : public demovt::AudioSink {
 public:
  SoundBus(const pc::Machine& machine, demovt::AudioSink* device, const std::vector<Tap*>& taps)
      : machine_(machine), device_(device), taps_(taps) {}
  int rate_hz() const override {
    return device_ ? device_->rate_hz() : demovt::ResidentPlayer::kRateWithoutSinkHz;
  }
  void Write(std::span<const std::int16_t> stereo) override {
    if (!start_) start_ = machine_.now();
    for (Tap* tap : taps_)
      if (tap && tap->wants_sound()) tap->OnSound(stereo, written_, *start_);
    written_ += static_cast<std::int64_t>(stereo.size() / 2);
    if (device_) device_->Write(stereo);
  }
  int latency_frames() const override { return device_ ? device_->latency_frames() : 0; }
  void Release() override {
    if (device_) device_->Release();
  }

 private:
  const pc::Machine& machine_;
  demovt::AudioSink* device_;
  const std::vector<Tap*>& taps_;
  std::optional<pc::Ticks> start_;  // when the stream's sample 0 was rendered
  std::int64_t written_ = 0;        // samples of the stream so far
};

Assembly::Assembly(AssemblyConfig config)
    : config_(WithDriveChecked(std::move(config))),
      music_(LoadMusic(config_.music)),
      machine_(config_.costs),
      keys_(machine_) {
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
  front_end_ = &front_end;

  if (music_) {
    demovt::AudioSink* device = front_end.audio();
    sound_ = std::make_unique<SoundBus>(machine_, device, taps_);
    // Nobody listens: the player renders for its triggers only.
    const bool heard =
        device || std::any_of(taps_.begin(), taps_.end(), [](Tap* t) { return t->wants_sound(); });
    player_ = std::make_unique<demovt::ResidentPlayer>(machine_, std::move(music_),
                                                       heard ? sound_.get() : nullptr);
    player_->Install();
  }
  machine_.vga().SetFrameFilter(
      [this](pc::Ticks completes_at) { return WantsPictures(completes_at); });
  machine_.vga().SetFrameSink([this](const pc::Frame& frame) { OnFrame(frame); });
  for (const KeyEvent& key : config_.keys)
    machine_.Schedule(key.at, [this, key] {
      if (key.kind == KeyEvent::Kind::kBreak)
        Break();
      else
        QueueKey(KeyCodes(key.scan_code, false, key.kind == KeyEvent::Kind::kRelease));
    });
  if (config_.until)
    machine_.Schedule(*config_.until,
                      [this] { machine_.PowerOffNow(kExitTimeLimit, "time limit"); });
  shots_taken_.assign(config_.shots.size(), false);
  for (std::size_t i = 0; i < config_.shots.size(); ++i)
    // One tick past the time, so that a frame completed exactly then counts.
    machine_.Schedule(config_.shots[i] + 1, [this, i] { TakeShot(i); });

  RunResult result;
  result.exit_code = machine_.Run(program);
  result.ended_at = machine_.now();
  result.powered_off = machine_.powered_off();
  result.power_off_reason = machine_.power_off_reason();
  if (!result.powered_off) HoldClosingScreen(result.ended_at);
  result.stopped_at = machine_.now();
  result.shots_taken = shots_taken_;
  if (player_) player_->Finish();
  return result;
}

// The screen stays as the program left it.
void Assembly::HoldClosingScreen(pc::Ticks ended_at) {
  program_ended_ = true;
  pc::Ticks until = ended_at + config_.closing_screen;
  if (!config_.shots.empty())
    until = std::max(until, std::min(config_.shots.back() + 1, ended_at + kClosingScreen));
  try {
    front_end_->OnProgramEnd(*this);
    PowerOffIfAsked();
    while (machine_.now() <= until) {
      machine_.Charge(kClosingScreenStep);
      PowerOffIfAsked();
    }
  } catch (const pc::PowerOff&) {
  }
}

void Assembly::OnFrame(const pc::Frame& frame) {
  std::erase(taps_, nullptr);
  front_end_->OnFrame(*this, frame);
  PowerOffIfAsked();
  for (std::size_t i = 0; i < taps_.size(); ++i) {
    if (!taps_[i]) continue;
    taps_[i]->Poll(*this);
    PowerOffIfAsked();
    if (taps_[i] && taps_[i]->wants_pictures() && !frame.pixels.empty()) taps_[i]->OnFrame(frame);
  }
}

bool Assembly::WantsPictures(pc::Ticks completes_at) const {
  if (front_end_->wants_pictures()) return true;
  for (const Tap* tap : taps_)
    if (tap && tap->wants_pictures()) return true;
  return std::any_of(config_.shots.begin(), config_.shots.end(), [completes_at](pc::Ticks shot) {
    return completes_at <= shot + 1 && completes_at + kShotLookBack >= shot;
  });
}

void Assembly::TakeShot(std::size_t index) {
  shots_taken_[index] = true;
  if (config_.on_shot) config_.on_shot(index, last_frame());
}

void Assembly::QueueKey(const ScanCodes& key) {
  if (program_ended_) {
    if (!IsRelease(key)) PowerOff(0, "closing screen ended");
    return;
  }
  keys_.Push(key);
}

void Assembly::PowerOff(int exit_code, const std::string& reason) {
  if (!power_off_) power_off_ = pc::PowerOff{exit_code, reason};
}

void Assembly::PowerOffIfAsked() {
  if (!power_off_) return;
  const pc::PowerOff asked = *power_off_;
  power_off_.reset();
  machine_.PowerOffNow(asked.code, asked.reason);
}

void Assembly::Attach(Tap& tap) {
  if (std::find(taps_.begin(), taps_.end(), &tap) == taps_.end()) taps_.push_back(&tap);
}

// The tap's place is cleared, not removed, so that a tap may detach one while the taps are called.
void Assembly::Detach(Tap& tap) {
  std::replace(taps_.begin(), taps_.end(), &tap, static_cast<Tap*>(nullptr));
}

bool Assembly::Idle() {
  for (Tap* tap : taps_)
    if (tap) tap->Poll(*this);
  PowerOffIfAsked();
  return program_ended_ || !machine_.break_pending();
}

}  // namespace host
