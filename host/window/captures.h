#pragma once
// What the window's capture keys do, apart from the keys themselves (the window binds those):
//
//   WindowAction::kScreenshot  the picture as the window shows it, at its size there, to a PNG
//   WindowAction::kVideo       start or stop a video recording (the --record-* settings)
//   WindowAction::kSound       start or stop a WAV file of the music
//   WindowAction::kPause       stop or resume the emulated clock, and with it the music
//
// Files go to the capture folder (host/output/capture_folder.h), numbered, never over another;
// each one written is named in one line on standard error. The recordings are taps of the run
// (host/core/front_end.h) from the frame their key came in; one still going when the window goes
// is finished then. The title says what is being recorded and whether the clock is paused.

#include <memory>
#include <optional>
#include <string>

#include "host/core/front_end.h"
#include "host/core/key_combo.h"
#include "host/look/geometry.h"
#include "host/output/capture_folder.h"
#include "host/output/wav_sink.h"
#include "host/record/recording_tap.h"

namespace host {

struct CaptureSettings {
  std::optional<std::filesystem::path> dir;  // --capture-dir; else the user's folders
  record::RecorderConfig video;              // all but the path
  bool integer_scale = false;                // as the window scales
};

class Captures {
 public:
  // `rate_hz`: the music's, as the sound device plays it.
  Captures(const CaptureSettings& settings, int rate_hz);
  ~Captures();
  Captures(const Captures&) = delete;
  Captures& operator=(const Captures&) = delete;

  // `shown`: the size of the picture in the window now. Actions not of a capture do nothing.
  void Do(WindowAction action, RunControl& run, Size shown);
  // At every frame: a recording that failed stops.
  void OnFrame(RunControl& run);
  bool paused() const { return paused_; }
  // "TITLE", "TITLE - recording video and sound", "TITLE - paused"...
  std::string Title(const std::string& title) const;

 private:
  struct Sound {
    Sound(const std::string& path, int rate_hz) : file(path, rate_hz) {}
    WavSink file;
    SoundCopy tap{file};
  };

  void Screenshot(const RunControl& run, Size shown);
  void StartVideo(RunControl& run);
  void StartSound(RunControl& run);
  void StopVideo(RunControl* run, pc::Ticks now);
  void StopSound(RunControl* run);

  CaptureSettings settings_;
  int rate_hz_;
  CaptureFolder folder_;
  std::unique_ptr<record::RecordingTap> video_;
  std::unique_ptr<Sound> sound_;
  bool paused_ = false;
};

}  // namespace host
