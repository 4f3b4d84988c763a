#pragma once
// The resident player's music to the SDL2 audio device: 48 kHz (or what the device offers)
// stereo, 16-bit. What the player writes waits in a short ring that the device's callback
// drains. Playback starts, and restarts after running dry, once the ring holds a few device
// buffers; the ring is bounded, so when the player runs ahead of the device (their clocks drift
// apart) the oldest samples are dropped and the delay never grows.

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "demovt/audio_sink.h"

namespace host {

class SdlAudioSink : public demovt::AudioSink {
 public:
  static constexpr int kWantedRateHz = 48'000;
  static constexpr int kDeviceBufferFrames = 512;  // 10.7 ms at 48 kHz
  static constexpr int kPrefillMs = 30;
  static constexpr int kMaxQueuedMs = 48;  // with the device's buffer, under 60 ms to the speaker

  struct Stats {
    std::int64_t underruns = 0;       // callbacks that found the ring short once playing
    std::int64_t dropped_frames = 0;  // oldest frames dropped to keep the delay bounded
  };

  // Opens the system's default device. Without one, warns once on stderr and returns nullptr:
  // the music is then silent, as in a headless run.
  static std::unique_ptr<SdlAudioSink> OpenOrSilent();
  // Starts SDL's audio with `driver` (nullptr: SDL's choice) and opens its default device, or
  // says why not. The sink holds the audio subsystem until it is destroyed.
  static std::unique_ptr<SdlAudioSink> Open(const char* driver, std::string& error);

  ~SdlAudioSink() override;
  SdlAudioSink(const SdlAudioSink&) = delete;
  SdlAudioSink& operator=(const SdlAudioSink&) = delete;

  int rate_hz() const override { return rate_hz_; }
  void Write(std::span<const std::int16_t> stereo) override;
  // Frames queued in the ring plus the device buffer being played, in sample frames.
  int latency_frames() const override;
  // The player is done: the device is closed at once and later writes are dropped.
  void Release() override;

  // The share of the music's loudness that is played, from 0 (muted) to 100 (as it is).
  void set_volume(int percent);

  Stats stats() const;
  const char* driver() const { return driver_; }

 private:
  SdlAudioSink() = default;
  bool OpenDevice(std::string& error);
  static void Callback(void* self, Uint8* stream, int bytes);
  void Fill(std::int16_t* out, int frames);

  bool subsystem_ = false;
  SDL_AudioDeviceID device_ = 0;
  const char* driver_ = "";
  int rate_hz_ = kWantedRateHz;
  int device_frames_ = kDeviceBufferFrames;
  int prefill_frames_ = 0;
  int max_frames_ = 0;

  // Guarded by the device lock (SDL_LockAudioDevice), which the callback holds.
  std::vector<std::int16_t> ring_;  // interleaved stereo, capacity max_frames_
  int read_frame_ = 0;
  int queued_frames_ = 0;
  bool playing_ = false;
  int volume_ = 100;
  Stats stats_;
};

}  // namespace host
