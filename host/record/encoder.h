#pragma once
// A video file of the emulated PC's picture and sound, written with FFmpeg's libraries.
//
// Contract:
// - The container follows the file's extension: .mp4 (H.264 and AAC), .mkv (H.264 and FLAC, or
//   FFV1 and FLAC when lossless), .webm (VP9 and Opus). Lossless needs .mkv.
// - Time is virtual time in ticks since the recording began. The caller gives each picture with
//   the time it was completed, in time order, and the sound as one stream of 16-bit interleaved
//   stereo whose first sample is heard at time 0.
// - Without a fixed rate every picture is one video frame in the VGA's own frame rate (125,875 /
//   1,796 frames a second, exactly), shown from the first frame time at or after its own, as
//   --shot would take it: nothing is dropped or doubled. With a fixed rate, frame n shows the
//   last picture given at or before n / rate (the first one before that).
// - Finish(end) ends the video with its last frame, or at a fixed rate with the frames that
//   begin before `end`; the sound is cut or filled with silence to the same time, so that both
//   end together. The destructor without a Finish() removes what was written.
// - The file is a host::OutputFile: it appears under its name complete, or not at all. Every
//   failure throws host::OutputError with one line naming the file and the reason.

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "host/record/format.h"
#include "pc/clock.h"

namespace host::record {

struct Rational {
  int num = 0;
  int den = 1;
};

// 25,175,000 dots a second over 800 dots x 449 lines a frame, reduced.
inline constexpr Rational kVgaFrameRate{125'875, 1'796};
inline constexpr pc::Ticks kVgaFrameTicks =
    pc::kTicksPerSecond / kVgaFrameRate.num * kVgaFrameRate.den;
static_assert(kVgaFrameTicks == pc::kDot25MHz * 800 * 449);

struct EncoderConfig {
  std::string path;
  int width = 1440;  // of the pictures given, which are the video's size
  int height = 1080;
  bool lossless = false;
  int fps = 0;                       // 0: every picture at the VGA's rate
  int audio_rate_hz = 48'000;        // 0: no sound track
  Quality quality = Quality::kHigh;  // when not lossless
};

class Encoder {
 public:
  // Opens the encoders and creates the file; the format and the size are as CheckRecording()
  // accepts them.
  explicit Encoder(const EncoderConfig& config);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // A width x height picture of 0x00RRGGBB pixels, shown from `at`.
  void AddVideo(std::span<const std::uint32_t> pixels, pc::Ticks at);
  // The next samples of the sound: left, right, left, right...
  void AddAudio(std::span<const std::int16_t> stereo);
  // Ends the streams at `end`, completes the file and closes it.
  void Finish(pc::Ticks end);

  std::int64_t video_frames() const;
  const EncoderConfig& config() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace host::record
