#pragma once
// The system timer (channel 0 of the interval timer, IRQ0), as a period on the machine's clock.
// The BIOS leaves it at 65,536 counts of 1.193182 MHz (18.2 Hz); a resident program may set its
// own rate.

#include <cstdint>
#include <functional>

#include "pc/clock.h"
#include "pc/scheduler.h"

namespace pc {

class Timer {
 public:
  // 65,536 / 1,193,181.8 Hz: the 14.31818 MHz crystal divided by 12, then by 65,536.
  static constexpr Ticks kBiosPeriod =
      static_cast<Ticks>(static_cast<WideTicks>(65536) * 12 * kTicksPerSecond / 14'318'180);

  Timer(Scheduler& scheduler, std::function<void()> raise_irq0)
      : scheduler_(scheduler), raise_irq0_(std::move(raise_irq0)) {}

  // Starts counting a new period from `now`; the first tick comes one period later.
  void SetPeriod(Ticks period, Ticks now) {
    period_ = period;
    ++generation_;
    Arm(now + period_);
  }
  Ticks period() const { return period_; }

 private:
  void Arm(Ticks at) {
    scheduler_.Schedule(at, [this, generation = generation_, at] {
      if (generation != generation_) return;
      raise_irq0_();
      Arm(at + period_);
    });
  }

  Scheduler& scheduler_;
  std::function<void()> raise_irq0_;
  Ticks period_ = kBiosPeriod;
  std::uint64_t generation_ = 0;
};

}  // namespace pc
