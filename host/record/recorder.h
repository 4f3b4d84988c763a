#pragma once
// A recording of the emulated PC: its frames through the look, and the player's sound, into one
// video file (host/record/encoder.h).
//
// The recording's time 0 is the completion of its first frame: a frame is shown from the moment
// the beam finished it, as --shot takes it. The sound is the player's stream, whose sample n is
// heard at its start + n / rate; its samples are placed by that time, so that picture and sound
// agree to the sample, and the frames (kept on the VGA's frame grid) to within half a frame.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/look/look.h"
#include "host/record/encoder.h"
#include "pc/frame.h"

namespace host::record {

struct RecorderConfig {
  std::string path;
  Size size = {1440, 1080};  // the whole picture is the VGA's display, stretched to this size
  bool lossless = false;
  int fps = 0;  // 0: every frame at the VGA's rate
  Look look = Look::kSmooth;
};

class Recorder {
 public:
  // Creates the file; throws OutputError. `audio_rate_hz` 0: no sound track. After that a
  // failure (a full disk) is kept: the recording stops, failed() says so, Finish() throws it.
  Recorder(const RecorderConfig& config, int audio_rate_hz);

  void OnFrame(const pc::Frame& frame);
  // The virtual time at which the player's stream began, its sample 0.
  void StartAudio(pc::Ticks at);
  // Samples of the player's stream from its sample `first` on; interleaved stereo.
  void OnAudio(std::span<const std::int16_t> stereo, std::int64_t first);
  // Completes the file with the last frame's time; throws OutputError.
  void Finish();
  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }

  std::int64_t frames() const { return encoder_.video_frames(); }
  // Virtual time recorded, from the first frame's completion to the last one's.
  pc::Ticks recorded() const { return origin_ ? last_frame_at_ - *origin_ : 0; }
  const std::string& path() const { return encoder_.config().path; }

 private:
  template <typename F>
  void Guarded(F&& step);
  void Align();
  void GiveAudio(std::span<const std::int16_t> stereo, std::int64_t first);

  Encoder encoder_;
  std::string failure_;
  Pipeline pipeline_;
  std::vector<std::uint32_t> picture_;
  int audio_rate_hz_;
  std::optional<pc::Ticks> audio_start_;
  std::optional<pc::Ticks> origin_;  // virtual time of the first frame
  pc::Ticks last_frame_at_ = 0;
  bool aligned_ = false;          // the stream's place in the recording is known
  std::int64_t next_sample_ = 0;  // of the stream: the one the recording wants next
  // Sound that came before the stream's place in the recording was known.
  std::vector<std::int16_t> early_;
  std::int64_t early_first_ = 0;
};

}  // namespace host::record
