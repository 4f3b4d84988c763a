#pragma once
// What the window's capture keys do, apart from the keys themselves (the window maps those):
//
//   kScreenshot  the picture as the window shows it, at its size there, to a PNG
//   kVideo       start or stop a video recording (the --record-* settings)
//   kSound       start or stop a WAV file of the music
//   kPause       stop or resume the emulated clock, and with it the music
//
// Files go to the capture folder (host/output/capture_folder.h), numbered, never over another; each
// one written is named in one line on standard error. A recording or WAV still going when the
// window goes is finished then. The title says what is being recorded and whether the clock is
// paused.

#include <memory>
#include <optional>
#include <string>

#include "host/output/capture_folder.h"
#include "host/look/geometry.h"
#include "host/record/record_front_end.h"
#include "host/record/recorder.h"
#include "host/output/wav_sink.h"
#include "pc/machine.h"

namespace host::record {

enum class CaptureAction { kScreenshot, kVideo, kSound, kPause };

struct CaptureSettings {
  std::optional<std::filesystem::path> dir;  // --capture-dir; else the user's folders
  RecorderConfig video;                      // all but the path
  bool integer_scale = false;                // as the window scales
};

class Captures {
 public:
  // `clock`: the machine whose music the recordings take (nullptr: videos without sound);
  // `device`: where the music goes on to.
  Captures(const CaptureSettings& settings, const pc::Machine* clock, demovt::AudioSink* device);
  ~Captures();
  Captures(const Captures&) = delete;
  Captures& operator=(const Captures&) = delete;

  // Where the player's music goes: through here to the device.
  demovt::AudioSink* audio() { return &tap_; }
  // `shown`: the size of the picture in the window now.
  void Do(CaptureAction action, const pc::Machine& machine, Size shown);
  void OnFrame(const pc::Frame& frame);
  bool paused() const { return paused_; }
  // "TITLE", "TITLE - recording video and sound", "TITLE - paused"...
  std::string Title(const std::string& title) const;

 private:
  void Screenshot(const pc::Machine& machine, Size shown);
  void StopVideo(pc::Ticks now);
  void StopSound();

  CaptureSettings settings_;
  CaptureFolder folder_;
  SoundTap tap_;
  std::unique_ptr<Recorder> video_;
  std::unique_ptr<WavSink> sound_;
  bool paused_ = false;
  pc::Ticks last_frame_at_ = 0;
};

}  // namespace host::record
