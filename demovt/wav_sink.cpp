/*
 * Writes 16-bit stereo samples to a RIFF file whose length is not known until the end. Open() puts
 * down a header with a data size of 0, Write() appends samples and counts frames, and Close() goes
 * back to the start to overwrite the header with the size reached. A failed write sets failed_,
 * which stops further writing and makes Close() throw, while a null file_ marks the sink as
 * closed.
 */
#include "demovt/wav_sink.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace demovt {
namespace {

constexpr int kChannels = 2;
constexpr int kBytesPerSample = 2;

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
  h.reserve(44);
  PutTag(h, "RIFF");
  // The RIFF size leaves out its own tag and size field, so it is 44 - 8 = 36 bytes of header plus
  // the data. One second at 48,000 Hz holds 192,000 data bytes and gives 192,036 here.
  Put32(h, 36 + data_bytes);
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

std::unique_ptr<WavSink> WavSink::Open(const std::string& path, int rate_hz, std::string& error) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  const std::vector<std::uint8_t> header = Header(rate_hz, 0);
  if (file && std::fwrite(header.data(), 1, header.size(), file) == header.size())
    return std::unique_ptr<WavSink>(new WavSink(path, rate_hz, file));
  error = "cannot write " + path + ": " + std::strerror(errno);
  if (file) std::fclose(file);
  return nullptr;
}

WavSink::WavSink(std::string path, int rate_hz, std::FILE* file)
    : path_(std::move(path)), rate_hz_(rate_hz), file_(file) {}

WavSink::~WavSink() {
  try {
    Close();
  } catch (const std::runtime_error&) {
    // Whoever wants to hear of a failure calls Close() before.
  }
}

void WavSink::Release() {
  try {
    Close();
  } catch (const std::runtime_error&) {
    // Kept in failed_: the owner's Close() reports it.
  }
}

void WavSink::Write(std::span<const std::int16_t> stereo) {
  if (!file_ || failed_) return;
  std::vector<std::uint8_t> bytes;
  bytes.reserve(stereo.size() * kBytesPerSample);
  for (std::int16_t s : stereo) Put16(bytes, static_cast<std::uint16_t>(s));
  failed_ = std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size();
  frames_ += stereo.size() / kChannels;
}

void WavSink::Close() {
  if (!file_) {
    if (failed_) throw std::runtime_error("cannot write " + path_);
    return;
  }
  // A RIFF chunk size is 32 bits: past 4 GiB (6 hours) the header says as much as it can.
  const std::uint64_t data_bytes = frames_ * kChannels * kBytesPerSample;
  // The cap is 0xffffffff - 36, so that the addition in Header() cannot overflow 32 bits.
  const std::uint32_t size =
      data_bytes > 0xffffffdbu ? 0xffffffdbu : static_cast<std::uint32_t>(data_bytes);
  const std::vector<std::uint8_t> header = Header(rate_hz_, size);
  if (!failed_) {
    failed_ = std::fseek(file_, 0, SEEK_SET) != 0 ||
              std::fwrite(header.data(), 1, header.size(), file_) != header.size();
  }
  // fclose() stands first because a failed_ already true would skip it and leave the file open. It
  // also flushes buffered samples, so it can be the first call to notice a full disk.
  failed_ = std::fclose(file_) != 0 || failed_;
  file_ = nullptr;
  if (failed_) throw std::runtime_error("cannot write " + path_ + ": " + std::strerror(errno));
}

}  // namespace demovt
