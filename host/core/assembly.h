#pragma once
// The one assembly of the emulated PC: from a plain configuration it builds the machine, DOS over
// the drive folder, the resident player with its music and sinks, and runs a program on it (the
// intro unless told otherwise) with a front end plugged in. The window, headless runs, the tests,
// the benchmarks and the fuzzer all get their PC here; none of them builds devices itself.
//
// Life of an assembly:
//   Assembly pc(config);   // checks the drive, loads the music, builds machine and DOS and
//                          // loads the intro: its modules' variables at their starting values
//                          // (throws AssemblyError); the clock stands at 0
//   pc.Run(front_end);     // once: the player installed with the front end's audio, the keys,
//                          // shots and time limit scheduled, the program run to its end, the
//                          // closing screen held, the player finished
//
// Run does not return before the program ends (or the machine is powered off): the front end
// and the taps get control at every frame, through the contract of host/core/front_end.h.
// Tests of the runtime and the picture loader, which run programs of their own on the bare PC,
// call machine().Run(program) instead, as often as they like; tests of the intro may schedule
// events on machine() before Run.
//
// The intro's modules keep their state in the program's own variables, which the one machine the
// intro runs on shares: one assembly runs at a time, and each new one loads the program afresh,
// so that runs one after the other in a process behave alike.
//
// This library has no window, no PNG, no video and no output file: it links the intro, DOS and
// the player only, so that every front end (the web build and the fuzzer too) can use it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/core/front_end.h"
#include "host/core/key_event.h"
#include "host/core/key_queue.h"
#include "pc/machine.h"

namespace demovt {
class ResidentPlayer;
class Music;
}  // namespace demovt
namespace dos {
class Dos;
}

namespace host {

// What the resident player plays; kNone boots without the player.
struct MusicChoice {
  enum class Source { kBuiltIn, kFile, kNone };
  Source source = Source::kBuiltIn;
  std::filesystem::path file;  // for kFile: a MOD, S3M, XM or IT module
};

struct AssemblyConfig {
  std::filesystem::path drive;     // the host folder that is the current drive: it must exist,
                                   // be a folder and be readable
  MusicChoice music;               // the music goes to the front end's audio()
  std::vector<KeyEvent> keys;      // scripted keys, through the same queue as a front end's
  std::optional<pc::Ticks> until;  // power off at that time with kExitTimeLimit
  // Shots: at each of these times (ascending), the last frame completed by then goes to
  // `on_shot` with its index. Frames that a shot may take are composed, even headless.
  std::vector<pc::Ticks> shots;
  std::function<void(std::size_t index, const pc::Frame& frame)> on_shot;
  // How long the closing screen stays after the program's end when nothing ends it sooner: 0
  // for none (as headless), kClosingScreen where somebody watches. The clock also runs on for
  // shots still to come, as long as the closing screen could stand.
  pc::Ticks closing_screen = 0;
  pc::AccessCosts costs;
  bool border = false;  // frames include the overscan border
  // DOS's handles 0, 1 and 2; the caller owns them and keeps them open for the run.
  int input_fd = 0;
  int output_fd = 1;
  int error_fd = 2;
  bool console = false;  // handle 1 is the console whatever output_fd is
};

// The drive or the music cannot be used; what() says which and why.
struct AssemblyError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct RunResult {
  int exit_code = 0;  // the program's, or the power-off's
  bool powered_off = false;
  std::string power_off_reason;
  pc::Ticks ended_at = 0;    // virtual time when the program ended or the power went
  pc::Ticks stopped_at = 0;  // when the clock stopped, the closing screen included
  std::vector<bool> shots_taken;
};

class Assembly final : private RunControl {
 public:
  explicit Assembly(AssemblyConfig config);
  ~Assembly();
  Assembly(const Assembly&) = delete;
  Assembly& operator=(const Assembly&) = delete;

  // Once. Throws pc::MachineFault when the program does what the machine cannot.
  RunResult Run(FrontEnd& front_end, const std::function<void()>& program);
  RunResult Run(FrontEnd& front_end);  // the intro
  // Taps that observe the run from its start (attached before Run).
  void Attach(Tap& tap) override;

  pc::Machine& machine() { return machine_; }
  dos::Dos& dos() { return *dos_; }
  // From Run on, while the music plays; nullptr without the player.
  demovt::ResidentPlayer* player() { return player_.get(); }
  const AssemblyConfig& config() const { return config_; }
  const pc::Frame& last_frame() const override { return machine_.vga().last_frame(); }

 private:
  class SoundBus;

  // RunControl
  pc::Ticks now() const override { return machine_.now(); }
  bool program_ended() const override { return program_ended_; }
  void QueueKey(const ScanCodes& key) override;
  void Break() override { machine_.RequestBreak(); }
  void PowerOff(int exit_code, const std::string& reason) override;
  void Detach(Tap& tap) override;
  bool Idle() override;

  void OnFrame(const pc::Frame& frame);
  bool WantsPictures(pc::Ticks completes_at) const;
  void TakeShot(std::size_t index);
  void HoldClosingScreen(pc::Ticks ended_at);
  // Carries out a PowerOff asked for during the call that just returned.
  void PowerOffIfAsked();

  AssemblyConfig config_;
  std::unique_ptr<demovt::Music> music_;
  pc::Machine machine_;
  std::unique_ptr<dos::Dos> dos_;
  std::unique_ptr<SoundBus> sound_;
  std::unique_ptr<demovt::ResidentPlayer> player_;
  KeyQueue keys_;
  FrontEnd* front_end_ = nullptr;
  std::vector<Tap*> taps_;
  std::vector<bool> shots_taken_;
  bool ran_ = false;
  bool program_ended_ = false;
  std::optional<pc::PowerOff> power_off_;  // asked for, not yet carried out
};

}  // namespace host
