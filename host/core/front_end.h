#pragma once
// The contract between a run of the emulated PC (host/core/assembly.h) and what plugs into it.
//
// A front end shows the run to a person, or to nobody: it paces the clock, presents frames and
// feeds input. Taps observe it: a recording, a WAV, the host's signals; they attach and detach at
// any frame. Both reach the run only through RunControl, never the machine itself.
//
//   FrontEnd::audio()       once, before the program starts: the sound device the music goes to
//                           (nullptr: none); the player renders at its rate.
//   FrontEnd::OnFrame       at every frame the VGA completes, in the order of virtual time, from
//                           inside the machine's clock: the program is stopped in mid-access
//                           until it returns. The frame has pixels when the front end or a tap
//                           wants pictures, or a shot is near; it is valid only during the call.
//   FrontEnd::OnProgramEnd  once, when the program has ended and its closing screen begins (not
//                           after a power-off): the core runs the clock on with the screen as the
//                           program left it, frames still coming, until the closing screen's time
//                           is up, a key ends it, or something powers off.
//   Tap::Poll               at every frame, before the pictures, and whenever a front end idles
//                           with the clock held (paused)
//   Tap::OnFrame            at every frame that has pixels, when the tap wants pictures
//   Tap::OnSound            every piece of the player's stream as it is rendered
//
// All calls come on the thread that called Assembly::Run, on the program's own stack. A front end
// whose host loop must get control back between frames (a browser's animation frames) yields
// inside OnFrame: with a stack that can be suspended there (Emscripten's Asyncify, a fiber, a
// worker thread) and resumed later; nothing in the machine depends on how long a call takes in
// wall time.

#include <cstdint>
#include <span>
#include <string>

#include "demovt/audio_sink.h"
#include "host/core/key_queue.h"
#include "pc/frame.h"

namespace host {

// How long the screen stays as the program left it after it ends: a window shows it so long
// unless a key ends it sooner, and shots can be taken of it until then.
inline constexpr pc::Ticks kClosingScreen = pc::FromMilliseconds(2000);

class Tap;

// What a front end or a tap may do to the run it is plugged into.
class RunControl {
 public:
  virtual pc::Ticks now() const = 0;
  // The newest frame the VGA composed (empty before the first).
  virtual const pc::Frame& last_frame() const = 0;
  // Whether the program has ended and its closing screen is up.
  virtual bool program_ended() const = 0;
  // A key going down or up, for the emulated keyboard (see host/core/key_queue.h); during the
  // closing screen a key going down ends it.
  virtual void QueueKey(const ScanCodes& key) = 0;
  // Ctrl-Break for DOS.
  virtual void Break() = 0;
  // Powers the machine off as soon as the current call returns: no frame comes after it. After
  // the program's end it only ends the closing screen, and the program's exit code stands.
  virtual void PowerOff(int exit_code, const std::string& reason) = 0;
  // From the next frame on, until detached; a tap must stay alive as long as it is attached.
  virtual void Attach(Tap& tap) = 0;
  virtual void Detach(Tap& tap) = 0;
  // For a front end that holds the clock (paused): lets the taps poll, so that the host's signals
  // still end the run. False once the clock must go on: a Ctrl-Break waits for the running
  // program.
  [[nodiscard]] virtual bool Idle() = 0;

 protected:
  ~RunControl() = default;
};

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual void OnFrame(RunControl& run, const pc::Frame& frame) = 0;
  virtual demovt::AudioSink* audio() { return nullptr; }
  // Whether frames must carry pixels: false lets the VGA skip composing them.
  virtual bool wants_pictures() const { return true; }
  virtual void OnProgramEnd(RunControl&) {}
};

class Tap {
 public:
  virtual ~Tap() = default;
  virtual bool wants_pictures() const { return false; }
  virtual bool wants_sound() const { return false; }
  virtual void Poll(RunControl&) {}
  virtual void OnFrame(const pc::Frame&) {}
  // Samples of the player's stream, interleaved stereo, from its sample `first` on; the stream's
  // sample 0 is heard at virtual time `start`.
  virtual void OnSound(std::span<const std::int16_t> /*stereo*/, std::int64_t /*first*/,
                       pc::Ticks /*start*/) {}
};

// Virtual time as fast as the CPU allows, no picture, no sound.
class HeadlessFrontEnd : public FrontEnd {
 public:
  void OnFrame(RunControl&, const pc::Frame&) override {}
  bool wants_pictures() const override { return false; }
};

// The music, as it comes, to any sink (a WAV file).
class SoundCopy : public Tap {
 public:
  explicit SoundCopy(demovt::AudioSink& to) : to_(to) {}
  bool wants_sound() const override { return true; }
  void OnSound(std::span<const std::int16_t> stereo, std::int64_t, pc::Ticks) override {
    to_.Write(stereo);
  }

 private:
  demovt::AudioSink& to_;
};

}  // namespace host
