#include "host/core/frame_pacer.h"

#include <gtest/gtest.h>

#include <vector>

namespace host {
namespace {

using namespace std::chrono_literals;
using Clock = FramePacer::Clock;

// 800 dots × 449 lines of 25.175 MHz: 14.27 ms.
constexpr pc::Ticks kFrame = pc::kDot25MHz * 800 * 449;

TEST(FramePacer, EachFrameIsDueWhenItsVirtualTimeHasPassedOnTheWallClock) {
  FramePacer pacer;
  const Clock::time_point start{1s};
  const pc::Ticks first = pc::FromMilliseconds(300);  // the program's start-up before frame 1
  EXPECT_EQ(pacer.Plan(first, start).due, start);
  // The machine ran ahead: frame 2 completes 1 ms of wall time later.
  const auto step = pacer.Plan(first + kFrame, start + 1ms);
  EXPECT_EQ(step.due, start + ToDuration(kFrame));
  EXPECT_TRUE(step.show);
  EXPECT_NEAR((std::chrono::duration<double, std::milli>(step.due - start).count()), 14.268, 0.001);
  // 70 frames later: one second and a little, exactly as the machine counts it.
  EXPECT_EQ(pacer.Plan(first + 71 * kFrame, start + 2ms).due, start + ToDuration(71 * kFrame));
  EXPECT_EQ(pacer.resyncs(), 0);
}

TEST(FramePacer, ALateFrameIsDroppedAndAStallResyncs) {
  FramePacer pacer;
  const Clock::time_point start{1s};
  pacer.Plan(0, start);
  // A little late: shown at once.
  auto step = pacer.Plan(kFrame, start + ToDuration(kFrame) + 5ms);
  EXPECT_TRUE(step.show);
  EXPECT_FALSE(step.resynced);
  // More than 20 ms late: dropped, so the next one, on time again, is the one shown.
  step = pacer.Plan(2 * kFrame, start + ToDuration(2 * kFrame) + 30ms);
  EXPECT_FALSE(step.show);
  EXPECT_FALSE(step.resynced);
  // Half a second behind (a stall): the clocks are lined up anew instead of racing to catch up.
  const Clock::time_point stalled = start + ToDuration(3 * kFrame) + 500ms;
  step = pacer.Plan(3 * kFrame, stalled);
  EXPECT_TRUE(step.resynced);
  EXPECT_TRUE(step.show);
  EXPECT_EQ(step.due, stalled);
  EXPECT_EQ(pacer.Plan(4 * kFrame, stalled + 1ms).due, stalled + ToDuration(kFrame));
  EXPECT_EQ(pacer.resyncs(), 1);
}

// A machine that runs only as fast as the wall clock, 50 ms behind it since a hiccup, never
// gets back on time by itself: after one dropped frame the clocks are lined up anew, and every
// frame shows again rather than none.
TEST(FramePacer, AMachineThatStaysBehindStillShowsItsFrames) {
  FramePacer pacer;
  const Clock::time_point start{1s};
  pacer.Plan(0, start);
  std::vector<bool> shown;
  for (int i = 1; i <= 6; ++i)
    shown.push_back(pacer.Plan(i * kFrame, start + ToDuration(i * kFrame) + 50ms).show);
  EXPECT_EQ(shown, (std::vector<bool>{false, true, true, true, true, true}));
  EXPECT_EQ(pacer.resyncs(), 1);
}

}  // namespace
}  // namespace host
