/*
 * Checks the WAV sink by what it leaves on disk and by how it fails. One test writes three stereo
 * frames, then reads the file back and compares its header fields and sample bytes, with small
 * helpers for the little-endian numbers. The other tries a path that cannot be opened, then a
 * device that is always full, where the failure comes out at closing.
 */
#include "demovt/wav_sink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace {

using demovt::WavSink;

std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// The top byte is made unsigned before its shift: as an int, a byte of 80h or more moved up 24
// bits would run into the sign.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t U16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

TEST(WavSink, WritesAPcmFileThatSaysItsOwnLength) {
  const auto path = std::filesystem::temp_directory_path() / "wav_sink_test.wav";
  std::string error;
  auto wav = WavSink::Open(path.string(), 44'100, error);
  ASSERT_TRUE(wav) << error;
  const std::int16_t first[] = {1, -1, 0x1234, -32768};
  const std::int16_t second[] = {32767, 7};
  wav->Write(first);
  wav->Write(second);
  // A frame is a left and right pair, so 4 + 2 values make 3 frames.
  EXPECT_EQ(wav->frames_written(), 3u);
  wav->Release();  // the player's last word: the file is complete
  // Comes after the release, so it must add nothing: the file stays at 12 data bytes.
  wav->Write(first);
  ASSERT_NO_THROW(wav->Close());

  const std::vector<std::uint8_t> b = ReadFile(path);
  ASSERT_EQ(b.size(), 44u + 12u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  // The RIFF size leaves out the file's first 8 bytes: 44 - 8 = 36, plus the data.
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
  const std::vector<std::uint8_t> data(b.begin() + 44, b.end());
  EXPECT_EQ(data, (std::vector<std::uint8_t>{0x01, 0x00, 0xff, 0xff, 0x34, 0x12, 0x00, 0x80, 0xff,
                                             0x7f, 0x07, 0x00}));
  std::filesystem::remove(path);
}

TEST(WavSink, FailuresNameTheFile) {
  std::string error;
  EXPECT_FALSE(WavSink::Open("/nonexistent/folder/out.wav", 48'000, error));
  EXPECT_EQ(error, "cannot write /nonexistent/folder/out.wav: No such file or directory");

  // A device that takes nothing: the failure shows when the file is closed, and again after.
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  auto full = WavSink::Open("/dev/full", 48'000, error);
  ASSERT_TRUE(full) << error;
  const std::vector<std::int16_t> second(2 * 48'000, 100);
  full->Write(second);
  full->Release();  // keeps the failure for Close
  EXPECT_THROW(full->Close(), std::runtime_error);
  EXPECT_THROW(full->Close(), std::runtime_error);
}

}  // namespace
