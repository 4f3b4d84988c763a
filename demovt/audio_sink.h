#pragma once
// Where the resident player's music goes: the sound device, a WAV file, or nowhere.

#include <cstdint>
#include <span>

namespace demovt {

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // The sample rate the sink wants, in Hz; the player renders at this rate.
  virtual int rate_hz() const = 0;
  // Interleaved stereo, 16-bit signed: left, right, left, right...
  virtual void Write(std::span<const std::int16_t> stereo) = 0;
  // How long a sample written now takes to become audible, in sample frames (left-right pairs):
  // what the device still has queued ahead of it.
  virtual int latency_frames() const { return 0; }
  // The player is done with the sound for good: a device is closed, a file completed. Nothing is
  // written after it.
  virtual void Release() {}
};

// Accepts everything and keeps nothing, at the rate asked for.
class NullSink : public AudioSink {
 public:
  explicit NullSink(int rate_hz) : rate_hz_(rate_hz) {}
  int rate_hz() const override { return rate_hz_; }
  void Write(std::span<const std::int16_t>) override {}

 private:
  int rate_hz_;
};

}  // namespace demovt
