#pragma once
// The progress of a headless recording on a terminal's standard error, one line redrawn a few
// times a second: virtual seconds done of the run's end, frames a second, time left.
//
//   recording  12.3 s of 60.0 s [#####...............] 412 fps, 7 s left

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "pc/clock.h"

namespace host::record {

class Progress {
 public:
  // `end`: the virtual time the run ends at. Shows nothing unless `out` is a terminal.
  Progress(pc::Ticks end, std::FILE* out);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(pc::Ticks now, std::int64_t frames);
  // Clears the line.
  void Done();

 private:
  using Clock = std::chrono::steady_clock;
  pc::Ticks end_;
  std::FILE* out_;
  bool shown_ = false;
  Clock::time_point started_ = Clock::now();
  Clock::time_point next_draw_ = started_;
};

}  // namespace host::record
