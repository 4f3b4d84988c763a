#pragma once
// The progress of a headless recording on a terminal's standard error: virtual seconds done of
// the run's end, frames a second, time left, redrawn a few times a second.
//
//   recording  12.3 s of 60.0 s [#####...............] 412 fps, 7 s left
//
// The bar keeps the terminal's last line to itself (the lines above scroll without it), so that
// what the program writes on the same terminal never runs into it. At the end it stays, full,
// as a line of its own; when the run is cut short it goes.

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "pc/clock.h"

namespace host::record {

class Progress {
 public:
  // `end`: the virtual time the run is expected to end at. Shows nothing unless `out` is a
  // terminal.
  Progress(pc::Ticks end, std::FILE* out);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  void Update(pc::Ticks now, std::int64_t frames);
  // The run ended at `now`: the bar full, left as a line.
  void Finish(pc::Ticks now, std::int64_t frames);
  // Takes the bar off the terminal.
  void Done();

 private:
  using Clock = std::chrono::steady_clock;
  void Draw(pc::Ticks now, std::int64_t frames);
  // Gives the terminal's last line back to the lines above; `keep`: with the bar left on it.
  void Release(bool keep);

  pc::Ticks end_;
  std::FILE* out_;
  int rows_ = 0;  // of the terminal, while the bar holds its last line
  Clock::time_point started_ = Clock::now();
  Clock::time_point next_draw_ = started_;
};

}  // namespace host::record
