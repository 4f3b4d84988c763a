#pragma once
// A recording of the emulated PC: its frames through the look, and the player's sound, into one
// video file (host/record/encoder.h).
//
// The recording's time 0 is the virtual time it starts at (power-on for --record). A frame is
// shown from the first frame time of the VGA's grid at or after the moment the beam finished it,
// so that the video at any time shows what --shot gives for it. The sound is the player's stream,
// whose sample n is heard at its start + n / rate, placed by that time: picture and sound agree
// to the sample.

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

// The player's rate when no sound device sets it.
inline constexpr int kRecordingRateHz = 48'000;

struct RecorderConfig {
  std::string path;
  Size size = {1440, 1080};  // the VGA's display fills it as a window of that size
  bool lossless = false;
  int fps = 0;  // 0: every frame at the VGA's rate
  Look look = Look::kSmooth;
  bool sound = true;  // false: no sound track (no player)
  Quality quality = Quality::kHigh;
};

class Recorder {
 public:
  // Creates the file; throws OutputError. The sound is at `audio_rate_hz`. After that a
  // failure (a full disk) is kept: the recording stops, failed() says so, Finish() throws it.
  Recorder(const RecorderConfig& config, int audio_rate_hz, pc::Ticks start);

  void OnFrame(const pc::Frame& frame);
  // The virtual time at which the player's stream began, its sample 0; before OnAudio.
  void StartAudio(pc::Ticks at);
  // Samples of the player's stream from its sample `first` on; interleaved stereo.
  void OnAudio(std::span<const std::int16_t> stereo, std::int64_t first);
  // Completes the file, the video ending with its last frame (at a fixed rate: at `now`); throws
  // OutputError.
  void Finish(pc::Ticks now);
  bool failed() const { return !failure_.empty(); }
  const std::string& failure() const { return failure_; }

  std::int64_t frames() const { return encoder_.video_frames(); }
  const std::string& path() const { return encoder_.config().path; }

 private:
  template <typename F>
  void Guarded(F&& step);
  void GiveAudio(std::span<const std::int16_t> stereo, std::int64_t first);

  Encoder encoder_;
  std::string failure_;
  Pipeline pipeline_;
  std::vector<std::uint32_t> picture_;
  Rect picture_rect_;  // where the frame was drawn in it
  int audio_rate_hz_;
  pc::Ticks origin_;  // the recording's time 0
  bool audio_started_ = false;
  std::int64_t next_sample_ = 0;  // of the stream: the one the recording wants next
};

}  // namespace host::record
