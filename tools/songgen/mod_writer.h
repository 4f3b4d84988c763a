#pragma once
// A small writer of 4-channel ProTracker modules ("M.K."): 31 samples, patterns of 64 rows, up
// to 128 orders. Used by the song generator and by tests that need a module built in code.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace songgen {

// Notes are semitones from C-1 (0) to B-3 (35), ProTracker's three octaves.
inline constexpr int kNoNote = -1;
inline constexpr int kNoteCount = 36;
constexpr int Note(int octave, int semitone) {
  return (octave - 1) * 12 + semitone;
}

// The Amiga period of a note at finetune 0, as ProTracker's table has it.
int PeriodOf(int note);
// The rate at which a sample plays a note: the PAL Paula clock (3,546,895 Hz) over the period.
double PlaybackRateHz(int note);

// Effect codes, as the tracker shows them.
namespace fx {
inline constexpr int kArpeggio = 0x0;
inline constexpr int kSlideUp = 0x1;
inline constexpr int kSlideDown = 0x2;
inline constexpr int kTonePortamento = 0x3;
inline constexpr int kVibrato = 0x4;
inline constexpr int kTonePortaVolumeSlide = 0x5;
inline constexpr int kSampleOffset = 0x9;
inline constexpr int kVolumeSlide = 0xa;
inline constexpr int kPositionJump = 0xb;
inline constexpr int kSetVolume = 0xc;
inline constexpr int kPatternBreak = 0xd;
inline constexpr int kExtended = 0xe;  // Exy: x picks the extended effect
inline constexpr int kSetSpeed = 0xf;  // below 20h ticks per row, from 20h BPM
}  // namespace fx

// Extended effects: Exy, x the code below, y its argument.
namespace ex {
inline constexpr int kNoteCut = 0xc;       // ECy: cut the note on tick y
inline constexpr int kNoteDelay = 0xd;     // EDy: strike the note on tick y
inline constexpr int kPatternDelay = 0xe;  // EEy: play the row y more times
}  // namespace ex
constexpr int Extended(int code, int argument) {
  return code << 4 | argument;
}

struct Cell {
  int note = kNoNote;
  int sample = 0;  // 1-31, 0 for none
  int effect = 0;
  int param = 0;
};

struct Sample {
  std::string name;
  std::vector<std::int8_t> data;  // even length, at most 128 KiB
  int volume = 64;                // 0-64
  int finetune = 0;               // -8 to 7
  // In bytes, even; a loop length of 0 means no loop.
  std::size_t loop_start = 0;
  std::size_t loop_length = 0;
};

inline constexpr int kChannels = 4;
inline constexpr int kRows = 64;

struct Pattern {
  std::array<std::array<Cell, kChannels>, kRows> rows{};
  Cell& at(int row, int channel) { return rows[row][channel]; }
};

struct Module {
  std::string title;
  std::vector<Sample> samples;  // sample n is samples[n - 1]
  std::vector<Pattern> patterns;
  std::vector<int> orders;
};

// The module as a file; throws std::invalid_argument for what the format cannot hold.
std::vector<std::uint8_t> WriteMod(const Module& module);

}  // namespace songgen
