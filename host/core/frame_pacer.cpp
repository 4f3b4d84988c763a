#include "host/core/frame_pacer.h"

namespace host {

FramePacer::Clock::duration ToDuration(pc::Ticks span) {
  const auto ns = static_cast<std::int64_t>(static_cast<pc::WideTicks>(span) * 1'000'000'000 /
                                            pc::kTicksPerSecond);
  return std::chrono::duration_cast<FramePacer::Clock::duration>(std::chrono::nanoseconds(ns));
}

FramePacer::Step FramePacer::Plan(pc::Ticks at, Clock::time_point now) {
  if (!anchored_) {
    anchored_ = true;
    anchor_ticks_ = at;
    anchor_wall_ = now;
  }
  Step step;
  step.due = anchor_wall_ + ToDuration(at - anchor_ticks_);
  const Clock::duration late = now - step.due;
  // Still late after a dropped frame, the machine is not catching up (it runs no faster than the
  // wall clock just now): dropping more would show nothing for as long as that lasts.
  if (late > kResyncAfter || (late > kLateLimit && dropped_)) {
    anchor_ticks_ = at;
    anchor_wall_ = now;
    step.due = now;
    step.resynced = true;
    ++resyncs_;
  }
  step.show = now - step.due <= kLateLimit;
  dropped_ = !step.show;
  return step;
}

}  // namespace host
