#pragma once
// A minimal Impulse Tracker module writer for tests: sample mode (no instruments), 8-bit mono
// samples, up to 64 channels. Enough to give libxmp's IT loader row delays, note delays and
// volume-column portamento to read.

#include <cstdint>
#include <string>
#include <vector>

namespace testing_it {

struct Cell {
  int note = -1;    // 0-119, C-0 to B-9; -1 for none
  int sample = 0;   // 1-99, 0 for none
  int volume = -1;  // volume column: 0-64 volume, 193-202 portamento; -1 for none
  int command = 0;  // 1 = A (speed) ... 19 = S; 0 for none
  int value = 0;
};

// IT command letters as numbers.
inline constexpr int kSetSpeed = 'A' - '@';
inline constexpr int kTonePortamento = 'G' - '@';
inline constexpr int kSpecial = 'S' - '@';     // SDx note delay, SEx row delay
inline constexpr int kVolumePortamento = 193;  // volume column G, 193 + speed step (0-9)

struct Sample {
  std::vector<std::int8_t> data;
  int c5_rate_hz = 8363;                     // the rate at which C-5 plays it
  std::size_t loop_start = 0, loop_end = 0;  // in samples; no loop when equal
};

struct Module {
  int channels = 4;
  int speed = 6;
  int tempo = 125;
  std::vector<Sample> samples;
  // patterns[p][row][channel]
  std::vector<std::vector<std::vector<Cell>>> patterns;
  std::vector<int> orders;
};

std::vector<std::uint8_t> WriteIt(const Module& module);

}  // namespace testing_it
