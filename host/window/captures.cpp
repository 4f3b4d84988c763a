#include "host/window/captures.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "host/look/look.h"
#include "host/output/png.h"

namespace host::record {

namespace {

void Wrote(const std::string& path) {
  std::fprintf(stderr, "ruvadoru: wrote %s\n", path.c_str());
}

void Failed(const std::exception& e) {
  std::fprintf(stderr, "ruvadoru: %s\n", e.what());
}

}  // namespace

Captures::Captures(const CaptureSettings& settings, const pc::Machine* clock,
                   demovt::AudioSink* device)
    : settings_(settings), folder_(settings.dir), tap_(clock, device, kRecordingRateHz) {}

Captures::~Captures() {
  StopVideo(last_frame_at_);
  StopSound();
}

void Captures::Do(CaptureAction action, const pc::Machine& machine, Size shown) {
  switch (action) {
    case CaptureAction::kScreenshot: Screenshot(machine, shown); break;
    case CaptureAction::kVideo:
      if (video_) {
        StopVideo(machine.now());
        break;
      }
      try {
        RecorderConfig config = settings_.video;
        config.path = folder_.NextFile(CaptureKind::kVideo, config.lossless ? ".mkv" : ".mp4");
        video_ = std::make_unique<Recorder>(config, tap_.rate_hz(), machine.now());
        tap_.Attach(video_.get());
      } catch (const OutputError& e) {
        Failed(e);
      }
      break;
    case CaptureAction::kSound:
      if (sound_) {
        StopSound();
        break;
      }
      try {
        sound_ = std::make_unique<WavSink>(folder_.NextFile(CaptureKind::kSound, ".wav"),
                                           tap_.rate_hz());
        tap_.Copy(sound_.get());
      } catch (const OutputError& e) {
        Failed(e);
      }
      break;
    case CaptureAction::kPause: paused_ = !paused_; break;
  }
}

void Captures::OnFrame(const pc::Frame& frame) {
  last_frame_at_ = frame.completed_at;
  if (!video_) return;
  video_->OnFrame(frame);
  if (video_->failed()) StopVideo(frame.completed_at);
}

std::string Captures::Title(const std::string& title) const {
  std::vector<const char*> what;
  if (video_) what.push_back("video");
  if (sound_) what.push_back("sound");
  std::string t = title;
  if (!what.empty())
    t += what.size() == 2 ? " - recording video and sound" : std::string(" - recording ") + what[0];
  if (paused_) t += " - paused";
  return t;
}

void Captures::Screenshot(const pc::Machine& machine, Size shown) {
  const pc::Frame& frame = machine.vga().last_frame();
  if (frame.pixels.empty() || shown.width <= 0 || shown.height <= 0) return;
  try {
    const Size active = ActiveArea(frame, machine.vga().timing());
    const std::vector<std::uint32_t> picture =
        Present(frame, active, shown, settings_.video.look, settings_.integer_scale);
    const std::string path = folder_.NextFile(CaptureKind::kPicture, ".png");
    WritePng(picture.data(), shown.width, shown.height, shown.width, path);
    Wrote(path);
  } catch (const OutputError& e) {
    Failed(e);
  }
}

void Captures::StopVideo(pc::Ticks now) {
  if (!video_) return;
  tap_.Attach(nullptr);
  try {
    video_->Finish(std::max(now, last_frame_at_));
    Wrote(video_->path());
  } catch (const OutputError& e) {
    Failed(e);
  }
  video_.reset();
}

void Captures::StopSound() {
  if (!sound_) return;
  tap_.Copy(nullptr);
  try {
    sound_->Close();
    Wrote(sound_->path());
  } catch (const OutputError& e) {
    Failed(e);
  }
  sound_.reset();
}

}  // namespace host::record
