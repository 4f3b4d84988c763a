/*
 * Passes a run's frames and sound to a Recorder, giving it the stream's start once, ahead of the
 * first samples.
 */
#include "host/record/recording_tap.h"

#include <algorithm>

namespace host::record {

void RecordingTap::OnFrame(const pc::Frame& frame) {
  last_frame_at_ = frame.completed_at;
  recorder_.OnFrame(frame);
}

void RecordingTap::OnSound(std::span<const std::int16_t> stereo, std::int64_t first,
                           pc::Ticks start) {
  if (!sound_started_) {
    recorder_.StartAudio(start);
    sound_started_ = true;
  }
  recorder_.OnAudio(stereo, first);
}

void RecordingTap::Finish(pc::Ticks now) {
  // With a last frame completed after `now`, the later time keeps the end from falling before it.
  recorder_.Finish(std::max(now, last_frame_at_));
}

}  // namespace host::record
