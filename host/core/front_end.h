#pragma once
// What shows the emulated PC to the user: a window, nothing (headless), later a recorder or a web
// page. It plugs into the assembly (host/core/assembly.h), which calls it:
//
//   audio()      once, before the program starts: where the music goes (nullptr: nowhere). The
//                sink's rate is the rate the player renders at.
//   OnFrame      at every frame the VGA completes, in the order of virtual time, from inside the
//                machine's clock: the program is stopped in the middle of an access until it
//                returns. It may pace the clock to the wall clock (sleep), present the frame, and
//                feed the machine: PressKey, RequestBreak, PowerOffNow, Schedule. The frame is
//                valid only during the call.
//   AfterExit    once after the program has ended (not after a power-off): e.g. keep the last
//                screen up for a while (kClosingScreen), advancing the clock with machine.Charge.
//                A PowerOffNow from here, or from OnFrame meanwhile, ends the closing screen and
//                the run; the program's exit code stands.
//
// All calls come on the thread that called Assembly::Run, on the program's own stack. A front end
// whose host loop must get control back between frames (a browser's animation frames) yields
// inside OnFrame: with a stack that can be suspended there (Emscripten's Asyncify, a fiber, a
// worker thread that waits for the next animation frame) and resumed on the next one; nothing in
// the machine depends on how long OnFrame takes in wall time.

#include "demovt/audio_sink.h"
#include "pc/frame.h"
#include "pc/machine.h"

namespace host {

// How long the screen stays as the program left it after it ends: a window shows it so long
// unless a key ends it sooner, and shots can be taken of it until then.
inline constexpr pc::Ticks kClosingScreen = pc::FromMilliseconds(2000);

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  virtual void OnFrame(pc::Machine& machine, const pc::Frame& frame) = 0;
  virtual demovt::AudioSink* audio() { return nullptr; }
  virtual void AfterExit(pc::Machine&) {}
};

// Virtual time as fast as the CPU allows, no picture, no sound.
class HeadlessFrontEnd : public FrontEnd {
 public:
  void OnFrame(pc::Machine&, const pc::Frame&) override {}
};

}  // namespace host
