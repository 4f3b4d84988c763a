#include "host/window/sdl_audio_sink.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace host {
namespace {

using namespace std::chrono_literals;

// SDL's dummy driver takes the samples at a device's pace, with no sound card needed.
std::unique_ptr<SdlAudioSink> OpenDummy() {
  std::string error;
  auto sink = SdlAudioSink::Open("dummy", error);
  EXPECT_TRUE(sink) << error;
  return sink;
}

std::vector<std::int16_t> Frames(int count) {
  return std::vector<std::int16_t>(static_cast<std::size_t>(count) * 2, 1000);
}

TEST(SdlAudioSink, OpensStereoAtTheDevicesRate) {
  auto sink = OpenDummy();
  ASSERT_TRUE(sink);
  EXPECT_EQ(sink->rate_hz(), SdlAudioSink::kWantedRateHz);
  EXPECT_STREQ(sink->driver(), "dummy");
  EXPECT_EQ(sink->latency_frames(), SdlAudioSink::kDeviceBufferFrames);  // nothing queued
}

TEST(SdlAudioSink, WaitsForThePrefillThenPlaysAndCountsARunDry) {
  auto sink = OpenDummy();
  ASSERT_TRUE(sink);
  const int rate = sink->rate_hz();
  sink->Write(Frames(rate / 100));  // 10 ms: less than the prefill, so nothing is taken
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink->latency_frames(), rate / 100 + SdlAudioSink::kDeviceBufferFrames);
  sink->Write(Frames(rate * SdlAudioSink::kPrefillMs / 1000));  // now it plays
  for (int i = 0; i < 1000 && sink->stats().underruns == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(sink->latency_frames(), SdlAudioSink::kDeviceBufferFrames);
  EXPECT_EQ(sink->stats().underruns, 1);
  EXPECT_EQ(sink->stats().dropped_frames, 0);
}

TEST(SdlAudioSink, ReleaseClosesTheDeviceAndDropsLaterWrites) {
  auto sink = OpenDummy();
  ASSERT_TRUE(sink);
  sink->Write(Frames(sink->rate_hz() / 10));
  sink->Release();
  EXPECT_EQ(sink->latency_frames(), 0);
  sink->Write(Frames(100));  // the player may still render while it stops
  EXPECT_EQ(sink->latency_frames(), 0);
}

TEST(SdlAudioSink, TheQueueIsBoundedSoTheDelayNeverGrows) {
  auto sink = OpenDummy();
  ASSERT_TRUE(sink);
  const int rate = sink->rate_hz();
  const int limit = rate * SdlAudioSink::kMaxQueuedMs / 1000 + SdlAudioSink::kDeviceBufferFrames;
  // A second of music at once, as after a stall: only the newest stays.
  sink->Write(Frames(rate));
  EXPECT_LE(sink->latency_frames(), limit);
  EXPECT_LT(1000 * sink->latency_frames() / rate, 60);
  // Writing faster than the device plays keeps the delay within the bound.
  for (int i = 0; i < 20; ++i) {
    sink->Write(Frames(rate / 50));
    EXPECT_LE(sink->latency_frames(), limit);
  }
  EXPECT_GT(sink->stats().dropped_frames, rate / 2);
}

}  // namespace
}  // namespace host
