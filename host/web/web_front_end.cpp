#include "host/web/web_front_end.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>

// clang-format off
EM_JS(void, ruvadoru_js_frame, (const std::uint32_t* pixels, int width, int height,
                                int active_width, int active_height, double seconds), {
  Module.onFrame(HEAPU32.subarray(pixels >> 2, (pixels >> 2) + width * height), width, height,
                 active_width, active_height, seconds);
});
EM_JS(void, ruvadoru_js_audio, (const std::int16_t* samples, int count), {
  Module.onAudio(HEAP16.subarray(samples >> 1, (samples >> 1) + count));
});
EM_JS(int, ruvadoru_js_audio_queued, (), {
  return Module.audioQueued();
});
// clang-format on

namespace host {

namespace {

using Clock = FramePacer::Clock;

// Unpaced, the machine yields to the page this often.
constexpr auto kUnpacedSlice = std::chrono::milliseconds(20);
// A keyboard sends the bytes of one key about a millisecond apart.
constexpr pc::Ticks kByteGap = pc::FromMilliseconds(1);
constexpr std::size_t kMaxWaitingKeys = 32;
// After the program's end the clock runs on this long, so that its last screen is drawn.
constexpr pc::Ticks kAfterExit = pc::FromMilliseconds(100);

}  // namespace

WebFrontEnd::WebFrontEnd(bool paced, bool audio) : paced_(paced), audio_(audio) {}

void WebFrontEnd::Sink::Write(std::span<const std::int16_t> stereo) {
  ruvadoru_js_audio(stereo.data(), static_cast<int>(stereo.size()));
}

int WebFrontEnd::Sink::latency_samples() const {
  return ruvadoru_js_audio_queued();
}

void WebFrontEnd::OnFrame(pc::Machine& machine, const pc::Frame& frame) {
  if (stop_requested_) machine.PowerOffNow(0, "stopped by the page");
  const auto now = Clock::now();
  if (paced_) {
    const FramePacer::Step step = pacer_.Plan(frame.completed_at, now);
    if (step.show) Present(machine, frame);
    const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(step.due - now);
    emscripten_sleep(static_cast<unsigned>(std::max<std::int64_t>(0, ahead.count())));
  } else if (now - last_yield_ >= kUnpacedSlice) {
    Present(machine, frame);
    emscripten_sleep(0);
    last_yield_ = Clock::now();
  }
  SendKey(machine);
}

void WebFrontEnd::AfterExit(pc::Machine& machine) {
  const pc::Ticks until = machine.now() + kAfterExit;
  while (machine.now() < until) machine.Charge(pc::FromMilliseconds(1));
}

void WebFrontEnd::Present(const pc::Machine& machine, const pc::Frame& frame) {
  const pc::CrtTiming& timing = machine.vga().timing();
  ruvadoru_js_frame(frame.pixels.data(), frame.width, frame.height,
                    std::min(frame.width, timing.dots_displayed()),
                    std::min(frame.height, timing.lines_displayed), pc::ToSeconds(frame.completed_at));
}

void WebFrontEnd::QueueKey(int key) {
  if (waiting_keys_.size() < kMaxWaitingKeys) waiting_keys_.push_back(key);
}

// One key a frame, as the window does: a key that goes down and up between two frames is still
// seen down by a program that reads the port once a frame. Its bytes go a millisecond apart.
void WebFrontEnd::SendKey(pc::Machine& machine) {
  if (waiting_keys_.empty()) return;
  const int key = waiting_keys_.front();
  waiting_keys_.pop_front();
  pc::Ticks at = machine.now();
  if (key & kExtended) {
    machine.Schedule(at, [&machine] { machine.PressKey(0xe0); });
    at += kByteGap;
  }
  const auto code = static_cast<std::uint8_t>(key);
  machine.Schedule(at, [&machine, code] { machine.PressKey(code); });
}

}  // namespace host
