#pragma once
// Keeps the emulated clock on the wall clock: each completed frame is due on the wall clock when
// the same time has passed there as in the machine since the two were lined up. The machine sleeps
// until then when it runs ahead (the common case: it is much faster than a real PC); a frame that
// comes too late is not shown, so the newest one is; and after a stall (a debugger, a dragged
// window), or when the frame after a dropped one is late too (a machine busy enough to run no
// faster than the wall clock), the clocks are lined up anew rather than letting the machine race
// to catch up or showing nothing while it cannot.

#include <chrono>

#include "pc/clock.h"

namespace host {

class FramePacer {
 public:
  using Clock = std::chrono::steady_clock;

  // Behind by more than this, the machine stops trying to catch up.
  static constexpr Clock::duration kResyncAfter = std::chrono::milliseconds(100);
  // Behind by more than this, a frame is dropped rather than shown late.
  static constexpr Clock::duration kLateLimit = std::chrono::milliseconds(20);

  struct Step {
    Clock::time_point due;  // sleep until then
    bool show = true;       // the frame is on time or only a little late
    bool resynced = false;  // the clocks were lined up anew at this frame
  };

  // Where virtual time `at` falls on the wall clock, seen at wall time `now`.
  Step Plan(pc::Ticks at, Clock::time_point now);

  int resyncs() const { return resyncs_; }

 private:
  bool anchored_ = false;
  pc::Ticks anchor_ticks_ = 0;
  Clock::time_point anchor_wall_{};
  bool dropped_ = false;  // the last frame was not shown
  int resyncs_ = 0;
};

// Virtual time as a wall-clock span.
FramePacer::Clock::duration ToDuration(pc::Ticks span);

}  // namespace host
