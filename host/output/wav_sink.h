#pragma once
// The music as a WAV file (RIFF, PCM, 16-bit stereo), written as an OutputFile: complete under
// its name, or not there at all.
//
// A target that cannot be seeked (a pipe, a FIFO, a terminal) gets a streaming header at once,
// with the largest sizes a RIFF header can hold, as a recorder that cannot go back writes it;
// players read such a file to its end. A seekable file gets its true sizes when it is finished.

#include <cstdint>
#include <string>

#include "demovt/audio_sink.h"
#include "host/output/output_file.h"

namespace host {

class WavSink : public demovt::AudioSink {
 public:
  static constexpr int kDefaultRate = 48'000;

  // Creates the file at once; throws OutputError naming the file and the reason.
  WavSink(const std::string& path, int rate_hz);

  int rate_hz() const override { return rate_hz_; }
  void Write(std::span<const std::int16_t> stereo) override;
  // Finishes the file; a failure is kept for Close() to report.
  void Release() override;

  // Finishes the file: the header's sizes, then the file under its name. Throws OutputError if
  // anything failed, also when called again. Later writes are dropped.
  void Close();
  std::uint64_t frames_written() const { return frames_; }
  const std::string& path() const { return file_.path(); }

 private:
  void Finish();

  OutputFile file_;
  int rate_hz_;
  std::uint64_t frames_ = 0;  // stereo pairs
  bool finished_ = false;
  std::string failure_;
};

}  // namespace host
