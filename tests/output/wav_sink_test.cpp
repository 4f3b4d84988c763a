/*
 * Feeds the same six samples to WavSink through a regular file and through a pipe, and compares
 * every data byte and the size fields of the header that comes out. A regular file is written,
 * released and closed before it is read; a pipe is read from its buffer after the close. The last
 * test checks the text of the errors, from the constructor and from Close.
 */
#include "host/output/wav_sink.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "tests/support/host_streams.h"

namespace {

using host::OutputError;
using host::WavSink;

std::vector<std::uint8_t> Bytes(const std::string& text) {
  return {text.begin(), text.end()};
}

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  // A file that cannot be opened gives an empty vector, which the caller's size check then
  // reports.
  return {std::istreambuf_iterator<char>(file), {}};
}

std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  // Only the top byte needs the cast: shifted by 24 as an int it could reach the sign bit, while
  // the others stay below it.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Left and right alternate, so these four samples are two frames and kSecond is one: 3 frames of 4
// bytes, the 12 bytes of kData. 0x1234 is stored as 34 12.
const std::int16_t kFirst[] = {1, -1, 0x1234, -32768};
const std::int16_t kSecond[] = {32767, 7};
const std::vector<std::uint8_t> kData{0x01, 0x00, 0xff, 0xff, 0x34, 0x12,
                                      0x00, 0x80, 0xff, 0x7f, 0x07, 0x00};

TEST(WavSink, WritesAPcmFileThatSaysItsOwnLength) {
  test_support::TempFolder folder;
  const auto path = folder.path() / "out.wav";
  WavSink wav(path.string(), 44'100);
  wav.Write(kFirst);
  wav.Write(kSecond);
  EXPECT_EQ(wav.frames_written(), 3u);
  EXPECT_FALSE(std::filesystem::exists(path));  // not before it is complete
  wav.Release();                                // the player's last word: the file is complete
  // A write after the release must add nothing; the data size stays 12 below.
  wav.Write(kFirst);
  ASSERT_NO_THROW(wav.Close());

  const std::vector<std::uint8_t> b = ReadFile(path);
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out its own 8-byte chunk header: 56 - 8 = 48.
  EXPECT_EQ(U32(b, 4), 36u + 12u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(U32(b, 16), 16u);
  EXPECT_EQ(U16(b, 20), 1);  // PCM
  EXPECT_EQ(U16(b, 22), 2);  // stereo
  EXPECT_EQ(U32(b, 24), 44'100u);
  EXPECT_EQ(U32(b, 28), 44'100u * 4);
  EXPECT_EQ(U16(b, 32), 4);
  EXPECT_EQ(U16(b, 34), 16);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(U32(b, 40), 12u);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 44, b.end()), kData);
}

// A pipe cannot be seeked back: the header says "as long as it goes" from the start.
TEST(WavSink, AStreamGetsTheLargestSizes) {
  test_support::TempFolder folder;
  const auto fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // The read end comes first, because opening a pipe for writing blocks or fails while it has no
  // reader. O_NONBLOCK lets this end open before there is a writer.
  const test_support::Fd reader(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  WavSink wav(fifo.string(), 48'000);
  wav.Write(kFirst);
  wav.Write(kSecond);
  ASSERT_NO_THROW(wav.Close());
  const std::vector<std::uint8_t> b = Bytes(test_support::ReadAvailable(reader.get()));
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(U32(b, 4), 0xffffffffu);
  // Still 36 less than the RIFF size, the same distance as in a regular file.
  EXPECT_EQ(U32(b, 40), 0xffffffffu - 36);
  EXPECT_EQ(U32(b, 24), 48'000u);
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 44, b.end()), kData);
}

TEST(WavSink, FailuresNameTheFile) {
  try {
    WavSink wav("/nonexistent/folder/out.wav", 48'000);
    ADD_FAILURE() << "a missing folder was not reported";
  } catch (const OutputError& e) {
    EXPECT_STREQ(e.what(), "cannot write /nonexistent/folder/out.wav: No such file or directory");
  }

  // A device that takes nothing: the failure shows when the file is closed, and again after.
  WavSink full("/dev/full", 48'000);
  const std::vector<std::int16_t> second(2 * 48'000, 100);
  full.Write(second);
  full.Release();  // keeps the failure for Close
  // An empty string means that Close did not throw, which fails the comparisons below.
  const auto close_says = [&]() -> std::string {
    try {
      full.Close();
      return "";
    } catch (const OutputError& e) {
      return e.what();
    }
  };
  EXPECT_EQ(close_says(), "cannot write /dev/full: No space left on device");
  EXPECT_EQ(close_says(), "cannot write /dev/full: No space left on device");
}

}  // namespace
