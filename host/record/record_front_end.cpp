/*
 * Splits the player's sound and the machine's frames between a recording and whatever plays or
 * shows them. Given a machine, the tap takes its time at the first write as the stream's start and
 * tells the recorder before any samples, even one attached later. Each frame goes to the recorder
 * first, then to the inner front end.
 */
#include "host/record/record_front_end.h"

#include "host/core/exit_codes.h"

namespace host::record {

void SoundTap::Write(std::span<const std::int16_t> stereo) {
  if (!start_ && machine_) {
    start_ = machine_->now();
    if (recorder_) recorder_->StartAudio(*start_);
  }
  // written_ is still the index of this block's first sample here; a block of 960 values then
  // moves it on by 480.
  if (recorder_) recorder_->OnAudio(stereo, written_);
  if (copy_) copy_->Write(stereo);
  written_ += static_cast<std::int64_t>(stereo.size() / 2);
  if (through_) through_->Write(stereo);
}

void SoundTap::Attach(Recorder* recorder) {
  recorder_ = recorder;
  if (recorder_ && start_) recorder_->StartAudio(*start_);
}

RecordingFrontEnd::RecordingFrontEnd(FrontEnd& inner, const pc::Machine& machine,
                                     const RecorderConfig& config,
                                     std::optional<pc::Ticks> progress_end)
    : inner_(inner),
      tap_(&machine, inner.audio(), kRecordingRateHz),
      recorder_(config, tap_.rate_hz(), machine.now()) {
  tap_.Attach(&recorder_);
  if (progress_end) progress_.emplace(*progress_end, stderr);
}

void RecordingFrontEnd::Finish(pc::Ticks now) {
  ClearProgress();
  recorder_.Finish(now);
}

void RecordingFrontEnd::OnFrame(pc::Machine& machine, const pc::Frame& frame) {
  recorder_.OnFrame(frame);
  if (recorder_.failed()) {
    ClearProgress();
    machine.PowerOffNow(kExitCannotWrite, recorder_.failure());
  }
  if (progress_) progress_->Update(machine.now(), recorder_.frames());
  inner_.OnFrame(machine, frame);
}

}  // namespace host::record
