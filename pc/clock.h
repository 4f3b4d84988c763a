#pragma once
// The one time base of the emulated PC.
//
// Virtual time is a whole number of ticks. A tick is chosen so that both VGA dot clocks are whole
// numbers of ticks: 713,006,350,000 is the least common multiple of 25,175,000 and 28,322,000 Hz.
// A signed 64-bit count lasts 149 days, and nothing ever drifts.

#include <cstdint>

namespace pc {

using Ticks = std::int64_t;

// For products of a time and a rate, which overflow 64 bits.
__extension__ using WideTicks = __int128;
__extension__ using WideCount = unsigned __int128;

inline constexpr Ticks kTicksPerSecond = 713'006'350'000;
inline constexpr Ticks kDot25MHz = kTicksPerSecond / 25'175'000;  // 28,322 ticks: mode 13h dots
inline constexpr Ticks kDot28MHz = kTicksPerSecond / 28'322'000;  // 25,175 ticks: text mode dots
static_assert(kDot25MHz * 25'175'000 == kTicksPerSecond);
static_assert(kDot28MHz * 28'322'000 == kTicksPerSecond);

// Rounded to the nearest tick; exact for whole seconds.
constexpr Ticks FromNanoseconds(std::int64_t ns) {
  return static_cast<Ticks>((static_cast<WideTicks>(ns) * kTicksPerSecond + 500'000'000) /
                            1'000'000'000);
}
constexpr Ticks FromMicroseconds(std::int64_t us) {
  return FromNanoseconds(us * 1000);
}
constexpr Ticks FromMilliseconds(std::int64_t ms) {
  return FromNanoseconds(ms * 1'000'000);
}
constexpr Ticks FromSeconds(double seconds) {
  return static_cast<Ticks>(seconds * static_cast<double>(kTicksPerSecond) + 0.5);
}
constexpr double ToSeconds(Ticks t) {
  return static_cast<double>(t) / static_cast<double>(kTicksPerSecond);
}
// Whole units of a clock of rate_hz that have begun by time t (for sample counts and the like).
constexpr std::int64_t CountAt(Ticks t, std::int64_t rate_hz) {
  return static_cast<std::int64_t>(static_cast<WideTicks>(t) * rate_hz / kTicksPerSecond);
}
// The time at which unit n of a clock of rate_hz begins.
constexpr Ticks TimeOf(std::int64_t n, std::int64_t rate_hz) {
  return static_cast<Ticks>((static_cast<WideTicks>(n) * kTicksPerSecond + rate_hz - 1) / rate_hz);
}

// Accesses one every `interval` ticks (at interval, 2 interval, ... from a start): how many come
// within a span, by a multiply instead of a 64-bit division, as a busy-wait asks at every change
// of what it polls. x / interval is floor(x * m / 2^64), exact while x and the interval are
// below 2^32 (m * interval - 2^64 is at most the interval).
class Cadence {
 public:
  explicit constexpr Cadence(Ticks interval)
      : interval_(interval),
        reciprocal_(interval > 1 && interval >> 32 == 0
                        ? UINT64_MAX / static_cast<std::uint64_t>(interval) + 1
                        : 0),
        fast_below_(reciprocal_ != 0 ? std::uint64_t{1} << 32 : 0) {}

  constexpr Ticks interval() const { return interval_; }
  // Those strictly within `span`; the interval must be positive.
  constexpr Ticks CountWithin(Ticks span) const {
    if (span <= interval_) return 0;
    const auto x = static_cast<std::uint64_t>(span - 1);
    if (x < fast_below_) return static_cast<Ticks>(static_cast<WideCount>(x) * reciprocal_ >> 64);
    return (span - 1) / interval_;
  }

 private:
  Ticks interval_;
  std::uint64_t reciprocal_;
  std::uint64_t fast_below_;  // the spans (less one) that the multiply takes
};

}  // namespace pc
