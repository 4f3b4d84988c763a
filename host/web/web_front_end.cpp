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
#ifdef RUVADORU_WEB_WORKER
// In a worker the run blocks: the page's calls wait in shared memory until the worker's script
// takes them in, here.
EM_JS(void, ruvadoru_js_wait, (unsigned ms), {
  Module.wait(ms);
});
#endif
// clang-format on

namespace host {

namespace {

using Clock = FramePacer::Clock;

// Unpaced, the machine yields to the page this often.
constexpr auto kUnpacedSlice = std::chrono::milliseconds(100);
// Paused, the machine looks at the page's calls this often.
constexpr auto kPausedPoll = std::chrono::milliseconds(50);

// Gives the page its turn for `ms` milliseconds: its calls come in meanwhile.
void Sleep(unsigned ms) {
#ifdef RUVADORU_WEB_WORKER
  ruvadoru_js_wait(ms);
#else
  emscripten_sleep(ms);
#endif
}

}  // namespace

WebFrontEnd::WebFrontEnd(bool paced, bool audio) : paced_(paced), audio_(audio) {}

void WebFrontEnd::Sink::Write(std::span<const std::int16_t> stereo) {
  ruvadoru_js_audio(stereo.data(), static_cast<int>(stereo.size()));
}

int WebFrontEnd::Sink::latency_frames() const {
  return ruvadoru_js_audio_queued();
}

bool WebFrontEnd::wants_pictures() const {
  return paced_ || program_ended_ || Clock::now() - last_yield_ >= kUnpacedSlice;
}

void WebFrontEnd::OnFrame(RunControl& run, const pc::Frame& frame) {
  seconds_ = pc::ToSeconds(run.now());
  // The page's calls come while the run sleeps here; the pacer lines the clocks up anew after.
  while (paused_ && !stop_requested_) {
    Sleep(kPausedPoll.count());
    if (!run.Idle()) {  // the clock must go on: a Ctrl-Break waits for the program
      paused_ = false;
      break;
    }
    if (view_changed_) Show(run.last_frame());  // a new size or look shows on the held picture
  }
  if (stop_requested_) run.PowerOff(0, "stopped by the page");
  const auto now = Clock::now();
  if (paced_) {
    // Sleeping until the frame is due, which gives the browser its turn, then showing it.
    const FramePacer::Step step = pacer_.Plan(frame.completed_at, now);
    const auto ahead = std::chrono::duration_cast<std::chrono::milliseconds>(step.due - now);
    Sleep(static_cast<unsigned>(std::max<std::int64_t>(0, ahead.count())));
    if (step.show) Show(frame);
  } else if (now - last_yield_ >= kUnpacedSlice && !frame.pixels.empty()) {
    Show(frame);
    Sleep(0);
    last_yield_ = Clock::now();
  }
  for (const int key : keys_)
    run.QueueKey(KeyCodes(static_cast<std::uint8_t>(key), key & kExtended, key & 0x80));
  keys_.clear();
}

void WebFrontEnd::SetView(Size size, Look look) {
  if (size.width < 1 || size.height < 1) return;
  if (size != view_size_ || look != pipeline_.look()) view_changed_ = true;
  view_size_ = size;
  pipeline_.SetLook(look);
}

void WebFrontEnd::Show(const pc::Frame& frame) {
  if (frame.pixels.empty()) return;
  const Rect picture = PictureRect(frame, view_size_, false);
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

}  // namespace host
