#pragma once
// The built-in song's instruments, synthesized. Each is made for the note it is played at, so
// its rate is that note's ProTracker playback rate; the result is 8-bit, peak at full scale.

#include <cstdint>
#include <vector>

#include "tools/songgen/mod_writer.h"

namespace songgen {

// Drums, played at one note each (the note is the caller's: it fixes the sample's rate).
Sample Kick(int note);
Sample Snare(int note);
Sample Clap(int note);
Sample ClosedHat(int note);
Sample OpenHat(int note);

// Pitched instruments: one cycle is `cycle` samples long at any note, so the tuning of all of
// them agrees. A bass with a brighter attack that settles into a loop.
Sample Bass();  // 64-sample cycle: C-1 sounds 64.7 Hz
// A pulse lead, one octave above the bass at the same note.
Sample Lead();  // 32-sample cycle
// A decaying chord over a low root: the root sounds where the bass's would.
Sample ChordStab(bool minor);

// Floating point audio to 8 bits at full scale.
std::vector<std::int8_t> ToEightBit(const std::vector<double>& audio);

}  // namespace songgen
