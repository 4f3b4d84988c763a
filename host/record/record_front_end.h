#pragma once
// The recorder as a front end of the assembly (host/core/front_end.h).
//
// SoundTap stands between the player and the sink its music goes to (a sound device, or
// nothing): it learns when the player's stream began (its first write) and hands every sample,
// with its place in the stream, to the recorder of the moment, if any: the one of --record, or
// one a window's key started later on.
//
// RecordingFrontEnd wraps another front end (the window, or headless): every frame goes into
// the recording as well, and a recording that fails (a full disk) powers the machine off with
// the host's exit code for an output that cannot be written.

#include <cstdint>
#include <optional>
#include <span>

#include "demovt/audio_sink.h"
#include "host/core/front_end.h"
#include "host/record/progress.h"
#include "host/record/recorder.h"

namespace host::record {

class SoundTap : public demovt::AudioSink {
 public:
  // `through`: where the music goes on to, or nullptr; `rate_hz` is the rate without one.
  // Without `machine`, recorders get no sound (the stream's start is not known).
  SoundTap(const pc::Machine* machine, demovt::AudioSink* through, int rate_hz)
      : machine_(machine), through_(through), rate_hz_(through ? through->rate_hz() : rate_hz) {}
  int rate_hz() const override { return rate_hz_; }
  void Write(std::span<const std::int16_t> stereo) override;
  int latency_frames() const override { return through_ ? through_->latency_frames() : 0; }
  void Release() override {
    if (through_) through_->Release();
  }
  // From now on the samples go to `recorder` (nullptr: nowhere).
  void Attach(Recorder* recorder);
  // From now on they also go to `copy` as they come (nullptr: nowhere).
  void Copy(demovt::AudioSink* copy) { copy_ = copy; }

 private:
  const pc::Machine* machine_;
  demovt::AudioSink* through_;
  int rate_hz_;
  std::optional<pc::Ticks> start_;  // when the stream's sample 0 is heard
  std::int64_t written_ = 0;        // samples of the stream so far
  Recorder* recorder_ = nullptr;
  demovt::AudioSink* copy_ = nullptr;
};

class RecordingFrontEnd : public FrontEnd {
 public:
  // The recording starts now. `progress_end`: for a headless run, the virtual time it ends at,
  // for the progress bar on a terminal; nullopt for none.
  RecordingFrontEnd(FrontEnd& inner, const pc::Machine& machine, const RecorderConfig& config,
                    std::optional<pc::Ticks> progress_end);

  void OnFrame(pc::Machine& machine, const pc::Frame& frame) override;
  demovt::AudioSink* audio() override { return &tap_; }
  void AfterExit(pc::Machine& machine) override { inner_.AfterExit(machine); }
  // Takes the progress bar off the terminal.
  void ClearProgress() {
    if (progress_) progress_->Done();
  }
  // Completes the file at the end of the run; throws OutputError.
  void Finish(pc::Ticks now);

 private:
  FrontEnd& inner_;
  SoundTap tap_;
  Recorder recorder_;
  std::optional<Progress> progress_;
};

}  // namespace host::record
