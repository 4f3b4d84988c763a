#pragma once
// What shows the emulated PC to the user: a window, or nothing (headless). The host calls it at
// every completed frame, from inside the machine's clock, so it may pace the clock to the wall
// clock, present the frame, and feed keys back into the machine.

#include <memory>

#include "demovt/audio_sink.h"
#include "pc/frame.h"
#include "pc/machine.h"

namespace host {

class FrontEnd {
 public:
  virtual ~FrontEnd() = default;
  // Each completed frame. May call machine.PressKey, RequestBreak or PowerOffNow.
  virtual void OnFrame(pc::Machine& machine, const pc::Frame& frame) = 0;
  // Whether OnFrame looks at the frames' pixels; if not, only the frames asked for otherwise (a
  // shot) are composed, and the others come without pixels.
  virtual bool shows_frames() const { return true; }
  // Where the music goes; nullptr for none.
  virtual demovt::AudioSink* audio() { return nullptr; }
  // After the program has ended: e.g. keep the last screen up for a while.
  virtual void AfterExit(pc::Machine&) {}
};

}  // namespace host
