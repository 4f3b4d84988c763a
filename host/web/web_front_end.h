#pragma once
// The web page's front end: the emulated PC's frames go to the page's canvas, its music to the
// page's AudioWorklet, the page's keys come in as set-1 scan codes. The machine runs inside the
// browser's main thread and yields to its event loop at every frame (Asyncify's sleep), or, built
// with RUVADORU_WEB_WORKER, in a worker that blocks there while the page's calls come in through
// shared memory (page/core_worker.js), sleeping until the frame is due on the wall clock;
// unpaced, it runs as fast as it can and yields only every few milliseconds, so that the page
// still answers, and only the frame it shows then is composed.
//
// The page's side of it (host/web/page/ruvadoru.js) provides, on the module object:
//   onFrame(address, width, height, firstRow, rows, frameWidth)
//       rows [firstRow, firstRow + rows) of the picture changed: `width` x `height` RGBA bytes at
//       `address` in the module's memory, the view's size; frameWidth is the VGA frame's;
//   onAudio(samples)  interleaved stereo Int16Array at 48 kHz, valid for the call;
//   audioQueued()     sample frames handed to the worklet and not yet played (0 while silent);
// The picture goes through the looks pipeline (host/look) at the view's size in device pixels, as
// the window's does at the window's size.

#include <cstdint>
#include <vector>

#include "host/core/frame_pacer.h"
#include "host/core/front_end.h"
#include "host/look/geometry.h"
#include "host/look/look.h"

namespace host {

class WebFrontEnd final : public FrontEnd {
 public:
  static constexpr int kRateHz = 48'000;

  explicit WebFrontEnd(bool paced, bool audio);

  void OnFrame(RunControl& run, const pc::Frame& frame) override;
  demovt::AudioSink* audio() override { return audio_ ? &sink_ : nullptr; }
  // Paced, every frame may be shown; unpaced, the one at the end of a slice and those of the
  // closing screen, whose last one is the run's final shot.
  bool wants_pictures() const override;
  void OnProgramEnd(RunControl&) override { program_ended_ = true; }

  // From the page, between two frames: a key's set-1 code (bit 7 set when it comes up), with
  // kExtended for the grey keys that send E0h first. It goes to the run at the next frame.
  static constexpr int kExtended = 0x100;
  void QueueKey(int key) { keys_.push_back(key); }
  void RequestStop() { stop_requested_ = true; }
  // Paused, the run waits inside OnFrame with its clock and its music held.
  void SetPaused(bool paused) { paused_ = paused; }
  // The run's virtual time at its last frame.
  double seconds() const { return seconds_; }
  // The canvas's size in device pixels, and its look.
  void SetView(Size size, Look look);
  Size view_size() const { return view_size_; }
  Look look() const { return pipeline_.look(); }

 private:
  class Sink : public demovt::AudioSink {
   public:
    int rate_hz() const override { return kRateHz; }
    void Write(std::span<const std::int16_t> stereo) override;
    int latency_frames() const override;
  };

  void Show(const pc::Frame& frame);

  bool paced_;
  bool audio_;
  bool stop_requested_ = false;
  bool paused_ = false;
  bool program_ended_ = false;
  double seconds_ = 0;
  FramePacer pacer_;
  FramePacer::Clock::time_point last_yield_{};
  Sink sink_;
  Pipeline pipeline_;
  Size view_size_ = kBaseWindow;
  std::vector<std::uint32_t> view_;  // RGBA bytes, as the canvas takes them
  bool view_changed_ = true;
  std::vector<int> keys_;  // from the page since the last frame
};

}  // namespace host
