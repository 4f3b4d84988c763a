#include "host/web/web_front_end.h"

#include <emscripten.h>

#include <algorithm>
#include <chrono>

// clang-format off
EM_JS(void, ruvadoru_js_frame, (const std::uint32_t* pixels, int width, int height,
                                int first_row, int rows, int frame_width), {
  Module.onFrame(pixels, width, height, first_row, rows, frame_width);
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
constexpr auto kUnpacedSlice = std::chrono::milliseconds(100);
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

int WebFrontEnd::Sink::latency_frames() const {
  return ruvadoru_js_audio_queued();
}

void WebFrontEnd::OnFrame(pc::Machine& machine, const pc::Frame& frame) {
  if (stop_requested_) machine.PowerOffNow(0, "stopped by the page");
  const auto now = Clock::now();
  if (paced_) {
    // Sleeping until the frame is due, which gives the browser its turn, then showing it.
    const FramePacer::Step step = pacer_.Plan(frame.completed_at, now);
    const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(step.due - now);
    emscripten_sleep(static_cast<unsigned>(std::max<std::int64_t>(0, ahead.count())));
    if (step.show) Present(machine, frame);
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
  Present(machine, machine.vga().last_frame());
}

void WebFrontEnd::SetView(Size size, Look look) {
  if (size.width < 1 || size.height < 1) return;
  if (size != view_size_ || look != pipeline_.look()) view_changed_ = true;
  view_size_ = size;
  pipeline_.SetLook(look);
}

void WebFrontEnd::Present(const pc::Machine& machine, const pc::Frame& frame) {
  const Size frame_size{frame.width, frame.height};
  const Size active = ActiveArea(frame, machine.vga().timing());
  const Rect picture = PictureRect(frame_size, active, view_size_, false);
  if (picture.width <= 0 || picture.height <= 0) return;
  if (view_changed_) {
    // Black around the picture, drawn anew in full.
    view_.assign(static_cast<std::size_t>(view_size_.width) * view_size_.height, 0xff000000u);
    pipeline_.Invalidate();
  }
  const std::vector<RowBand>& bands = pipeline_.Draw(
      frame, {view_.data() + static_cast<std::ptrdiff_t>(picture.y) * view_size_.width + picture.x,
              {picture.width, picture.height},
              view_size_.width,
              PixelOrder::kRgba});
  int first = 0, rows = view_size_.height;
  if (!view_changed_) {
    if (bands.empty()) return;
    first = picture.y + bands.front().first;
    rows = picture.y + bands.back().first + bands.back().count - first;
  }
  view_changed_ = false;
  ruvadoru_js_frame(view_.data(), view_size_.width, view_size_.height, first, rows, frame.width);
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
