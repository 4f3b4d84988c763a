#include "host/record/recorder.h"

#include <algorithm>

#include "host/output/output_file.h"

namespace host::record {

namespace {

// The sample of a `rate_hz` stream nearest to `t` after its start (negative before it).
std::int64_t NearestSample(pc::Ticks t, int rate_hz) {
  const pc::WideTicks product = static_cast<pc::WideTicks>(t < 0 ? -t : t) * rate_hz;
  const auto n =
      static_cast<std::int64_t>((product + pc::kTicksPerSecond / 2) / pc::kTicksPerSecond);
  return t < 0 ? -n : n;
}

}  // namespace

Recorder::Recorder(const RecorderConfig& config, int audio_rate_hz, pc::Ticks start)
    : encoder_({config.path, config.size.width, config.size.height, config.lossless, config.fps,
                config.sound ? audio_rate_hz : 0, config.quality}),
      pipeline_(config.look),
      picture_(static_cast<std::size_t>(config.size.width) * config.size.height, 0xff000000u),
      audio_rate_hz_(config.sound ? audio_rate_hz : 0),
      origin_(start) {}

template <typename F>
void Recorder::Guarded(F&& step) {
  if (failed()) return;
  try {
    step();
  } catch (const OutputError& e) {
    failure_ = e.what();
  }
}

namespace {

// A video is watched as a 4:3 screen whatever its size in pixels (640x400 is the VGA's own), so
// the frame goes where a 4:3 window of the video's width shows it, stretched to its height: the
// display fills the video, the border (if any) around it as in the window.
Rect ScreenRect(const pc::Frame& frame, Size video) {
  const int screen_height = video.width * 3 / 4;
  Rect r = PictureRect(frame, {video.width, screen_height}, false);
  const auto stretch = [&](int y) {
    return static_cast<int>(static_cast<std::int64_t>(y) * video.height / screen_height);
  };
  const int bottom = stretch(r.y + r.height);
  r.y = stretch(r.y);
  r.height = bottom - r.y;
  return r;
}

}  // namespace

void Recorder::OnFrame(const pc::Frame& frame) {
  Guarded([&] {
    const EncoderConfig& c = encoder_.config();
    const Rect r = ScreenRect(frame, {c.width, c.height});
    if (r != picture_rect_) {
      std::fill(picture_.begin(), picture_.end(), 0xff000000u);
      picture_rect_ = r;
    }
    if (r.width > 0 && r.height > 0)
      pipeline_.Draw(frame, {picture_.data() + static_cast<std::ptrdiff_t>(r.y) * c.width + r.x,
                             {r.width, r.height},
                             c.width,
                             PixelOrder::kXrgb});
    encoder_.AddVideo(picture_, frame.completed_at - origin_);
  });
}

// The stream's sample that falls on the recording's time 0.
void Recorder::StartAudio(pc::Ticks at) {
  next_sample_ = NearestSample(origin_ - at, audio_rate_hz_);
  audio_started_ = true;
}

void Recorder::OnAudio(std::span<const std::int16_t> stereo, std::int64_t first) {
  if (!audio_rate_hz_) return;
  Guarded([&] { GiveAudio(stereo, first); });
}

// The stream's samples from `next_sample_` on: silence for a gap, nothing twice.
void Recorder::GiveAudio(std::span<const std::int16_t> stereo, std::int64_t first) {
  if (!audio_started_) return;
  const auto count = static_cast<std::int64_t>(stereo.size() / 2);
  if (first > next_sample_) {
    const std::vector<std::int16_t> silence(static_cast<std::size_t>(first - next_sample_) * 2, 0);
    encoder_.AddAudio(silence);
    next_sample_ = first;
  }
  const std::int64_t skip = next_sample_ - first;
  if (skip >= count) return;
  encoder_.AddAudio(stereo.subspan(static_cast<std::size_t>(skip) * 2));
  next_sample_ = first + count;
}

void Recorder::Finish(pc::Ticks now) {
  if (failed()) throw OutputError(failure_);
  encoder_.Finish(now - origin_);
}

}  // namespace host::record
