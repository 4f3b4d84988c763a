#include "host/output/wav_sink.h"

#include <algorithm>
#include <vector>

namespace host {
namespace {

constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;
constexpr std::uint32_t kHeaderBytes = 44;
// A RIFF chunk size is 32 bits: the most a data chunk can say with the header in the file.
constexpr std::uint32_t kLargestData = 0xffffffff - (kHeaderBytes - 8);

void Put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  Put16(out, v & 0xffff);
  Put16(out, v >> 16);
}
void PutTag(std::vector<std::uint8_t>& out, const char (&tag)[5]) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

// RIFF header of a PCM file whose data chunk holds `data_bytes`.
std::vector<std::uint8_t> Header(int rate_hz, std::uint32_t data_bytes) {
  std::vector<std::uint8_t> h;
  h.reserve(kHeaderBytes);
  PutTag(h, "RIFF");
  Put32(h, kHeaderBytes - 8 + data_bytes);
  PutTag(h, "WAVE");
  PutTag(h, "fmt ");
  Put32(h, 16);
  Put16(h, 1);  // PCM
  Put16(h, kChannels);
  Put32(h, static_cast<std::uint32_t>(rate_hz));
  Put32(h, static_cast<std::uint32_t>(rate_hz * kChannels * kBytesPerSample));
  Put16(h, kChannels * kBytesPerSample);
  Put16(h, 8 * kBytesPerSample);
  PutTag(h, "data");
  Put32(h, data_bytes);
  return h;
}

}  // namespace

WavSink::WavSink(const std::string& path, int rate_hz) : file_(path), rate_hz_(rate_hz) {
  // A file that can be seeked gets its sizes at the end; a stream says "as long as it goes".
  file_.Write(Header(rate_hz_, file_.seekable() ? 0 : kLargestData));
  if (file_.failed()) file_.Commit();  // throws the failure
}

void WavSink::Write(std::span<const std::int16_t> stereo) {
  if (finished_) return;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(stereo.size() * kBytesPerSample);
  for (std::int16_t s : stereo) Put16(bytes, static_cast<std::uint16_t>(s));
  file_.Write(bytes);
  frames_ += stereo.size() / kChannels;
}

void WavSink::Release() {
  Finish();
}

void WavSink::Close() {
  Finish();
  if (!failure_.empty()) throw OutputError(failure_);
}

void WavSink::Finish() {
  if (finished_) return;
  finished_ = true;
  if (file_.seekable()) {
    // Past 4 GiB (6 hours at 48 kHz) the header says as much as it can.
    const std::uint64_t data_bytes = frames_ * kChannels * kBytesPerSample;
    file_.Seek(0);
    file_.Write(Header(
        rate_hz_, static_cast<std::uint32_t>(std::min<std::uint64_t>(data_bytes, kLargestData))));
  }
  try {
    file_.Commit();
  } catch (const OutputError& e) {
    failure_ = e.what();
  }
}

}  // namespace host
