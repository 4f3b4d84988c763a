/*
 * Turns the window's actions into files and a pause flag. Do routes an action: a screenshot is
 * drawn and written at once, while video and sound are toggles whose state is whether video_ or
 * sound_ is set. Starting takes a file name, builds the tap and attaches it to the run; stopping
 * detaches it, finishes the file and drops it. An OutputError ends in a line on standard error and
 * the release of the file's path.
 */
#include "host/window/captures.h"

#include <cstdio>
#include <vector>

#include "host/look/look.h"
#include "host/output/png.h"

namespace host {

namespace {

void Wrote(const std::string& path) {
  std::fprintf(stderr, "ruvadoru: wrote %s\n", path.c_str());
}

void Failed(const std::exception& e) {
  std::fprintf(stderr, "ruvadoru: %s\n", e.what());
}

}  // namespace

Captures::Captures(const CaptureSettings& settings, int rate_hz)
    : settings_(settings), rate_hz_(rate_hz), folder_(settings.dir) {}

// The run is over: what is still recording ends with its last frame.
Captures::~Captures() {
  // Null because no run is left to detach from; both calls return at once when nothing is
  // recording.
  StopVideo(nullptr, 0);
  StopSound(nullptr);
}

void Captures::Do(WindowAction action, RunControl& run, Size shown) {
  switch (action) {
    case WindowAction::kScreenshot: Screenshot(run, shown); break;
    case WindowAction::kVideo:
      if (video_)
        StopVideo(&run, run.now());
      else
        StartVideo(run);
      break;
    case WindowAction::kSound:
      if (sound_)
        StopSound(&run);
      else
        StartSound(run);
      break;
    // Only the flag flips here; whoever drives the clock has to read paused().
    case WindowAction::kPause: paused_ = !paused_; break;
    default: break;
  }
}

void Captures::OnFrame(RunControl& run) {
  if (video_ && video_->failed()) StopVideo(&run, run.now());
}

std::string Captures::Title(const std::string& title) const {
  std::vector<const char*> what;
  if (video_) what.push_back("video");
  if (sound_) what.push_back("sound");
  std::string t = title;
  // With one recording, what[0] is its name, giving " - recording sound"; with none, nothing is
  // added.
  if (!what.empty())
    t += what.size() == 2 ? " - recording video and sound" : std::string(" - recording ") + what[0];
  if (paused_) t += " - paused";
  return t;
}

void Captures::Screenshot(const RunControl& run, Size shown) {
  const pc::Frame& frame = run.last_frame();
  if (frame.pixels.empty() || shown.width <= 0 || shown.height <= 0) return;
  // Declared outside the try so that the handler can release it.
  std::string path;
  try {
    const std::vector<std::uint32_t> picture =
        RenderPicture(frame, shown, settings_.video.look, settings_.integer_scale);
    // The name is taken only once the picture is drawn.
    path = folder_.NextFile(CaptureKind::kPicture, ".png");
    WritePng(picture.data(), shown.width, shown.height, shown.width, path);
    Wrote(path);
  } catch (const OutputError& e) {
    CaptureFolder::Release(path);
    Failed(e);
  }
}

void Captures::StartVideo(RunControl& run) {
  // A copy, so that the path of one recording does not stay in the settings.
  record::RecorderConfig config = settings_.video;
  try {
    config.path = folder_.NextFile(CaptureKind::kVideo, config.lossless ? ".mkv" : ".mp4");
    // If the constructor throws, video_ stays null and the next key press starts afresh.
    video_ = std::make_unique<record::RecordingTap>(config, rate_hz_, run.now());
    run.Attach(*video_);
  } catch (const OutputError& e) {
    CaptureFolder::Release(config.path);
    Failed(e);
  }
}

void Captures::StartSound(RunControl& run) {
  std::string path;
  try {
    path = folder_.NextFile(CaptureKind::kSound, ".wav");
    sound_ = std::make_unique<Sound>(path, rate_hz_);
    run.Attach(sound_->tap);
  } catch (const OutputError& e) {
    CaptureFolder::Release(path);
    Failed(e);
  }
}

// `run` is null once the run is over.
void Captures::StopVideo(RunControl* run, pc::Ticks now) {
  if (!video_) return;
  // Detached before Finish, so that the run no longer feeds a recording being closed.
  if (run) run->Detach(*video_);
  try {
    video_->Finish(now);
    Wrote(video_->path());
  } catch (const OutputError& e) {
    CaptureFolder::Release(video_->path());
    Failed(e);
  }
  video_.reset();
}

void Captures::StopSound(RunControl* run) {
  if (!sound_) return;
  if (run) run->Detach(sound_->tap);
  try {
    // Closed explicitly so that a failure to write is reported here.
    sound_->file.Close();
    Wrote(sound_->file.path());
  } catch (const OutputError& e) {
    CaptureFolder::Release(sound_->file.path());
    Failed(e);
  }
  // Reached after success and failure alike; the handler above still needs the path.
  sound_.reset();
}

}  // namespace host
