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
                config.sound ? audio_rate_hz : 0}),
      pipeline_(config.look),
      picture_(static_cast<std::size_t>(config.size.width) * config.size.height),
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

void Recorder::OnFrame(const pc::Frame& frame) {
  Guarded([&] {
    const EncoderConfig& c = encoder_.config();
    pipeline_.Draw(frame, {picture_.data(), {c.width, c.height}, c.width, PixelOrder::kXrgb});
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
