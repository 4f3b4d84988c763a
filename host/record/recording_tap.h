#pragma once
// A recording as a tap of the run (host/core/front_end.h): every frame and every sample of the
// player's stream into a Recorder, from the frame it is attached at until it is finished. The
// command line's --record and the window's video key both record through it.

#include <cstdint>
#include <span>
#include <string>

#include "host/core/front_end.h"
#include "host/record/recorder.h"

namespace host::record {

class RecordingTap : public Tap {
 public:
  // The recording's time 0 is `start`; creates the file (throws OutputError).
  RecordingTap(const RecorderConfig& config, int audio_rate_hz, pc::Ticks start)
      : recorder_(config, audio_rate_hz, start), sound_(config.sound) {}

  bool wants_pictures() const override { return true; }
  bool wants_sound() const override { return sound_; }
  void OnFrame(const pc::Frame& frame) override;
  void OnSound(std::span<const std::int16_t> stereo, std::int64_t first, pc::Ticks start) override;

  // A failure (a full disk) stops the recording; Finish then throws it.
  bool failed() const { return recorder_.failed(); }
  const std::string& failure() const { return recorder_.failure(); }
  std::int64_t frames() const { return recorder_.frames(); }
  const std::string& path() const { return recorder_.path(); }
  // Completes the file, the video ending at `now` or with its last frame, whichever is later;
  // throws OutputError.
  void Finish(pc::Ticks now);

 private:
  Recorder recorder_;
  bool sound_;
  bool sound_started_ = false;
  pc::Ticks last_frame_at_ = 0;
};

}  // namespace host::record
