#pragma once
// Audio sinks that need no device: a WAV file (RIFF, PCM, 16-bit stereo), and nothing at all.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "demovt/audio_sink.h"

namespace demovt {

class WavSink : public AudioSink {
 public:
  static constexpr int kDefaultRate = 48'000;

  // Creates the file at once; null, with `error` naming the file and the reason, when it cannot.
  static std::unique_ptr<WavSink> Open(const std::string& path, int rate_hz, std::string& error);
  ~WavSink() override;
  WavSink(const WavSink&) = delete;
  WavSink& operator=(const WavSink&) = delete;

  int rate_hz() const override { return rate_hz_; }
  void Write(std::span<const std::int16_t> stereo) override;
  // Completes the file; a failure is kept for Close() to report.
  void Release() override;

  // Completes the header and closes the file; throws std::runtime_error if any write failed,
  // also when called again. Later writes are dropped.
  void Close();
  std::uint64_t frames_written() const { return frames_; }
  const std::string& path() const { return path_; }

 private:
  WavSink(std::string path, int rate_hz, std::FILE* file);

  std::string path_;
  int rate_hz_;
  std::FILE* file_;
  std::uint64_t frames_ = 0;  // stereo pairs
  bool failed_ = false;
};

// Accepts everything and keeps nothing, at the rate asked for.
class NullSink : public AudioSink {
 public:
  explicit NullSink(int rate_hz = WavSink::kDefaultRate) : rate_hz_(rate_hz) {}
  int rate_hz() const override { return rate_hz_; }
  void Write(std::span<const std::int16_t>) override {}

 private:
  int rate_hz_;
};

}  // namespace demovt
