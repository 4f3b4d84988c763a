#pragma once
// A WAV file as the host writes it, checked from its bytes.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace e2e {

// The little-endian 32-bit number at `at`.
inline std::uint32_t U32(const std::string& b, std::size_t at) {
  return static_cast<std::uint8_t>(b[at]) | static_cast<std::uint8_t>(b[at + 1]) << 8 |
         static_cast<std::uint8_t>(b[at + 2]) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + 3])) << 24;
}

// A WAV whose header says how long it is: the data chunk is the rest of the file.
inline void ExpectCompleteWav(const std::string& wav) {
  ASSERT_GT(wav.size(), 44u);
  EXPECT_EQ(wav.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(U32(wav, 4), wav.size() - 8);
  EXPECT_EQ(U32(wav, 40), wav.size() - 44);
  EXPECT_EQ(wav.find("ruvadoru"), std::string::npos) << "text in the middle of the audio";
}

}  // namespace e2e
