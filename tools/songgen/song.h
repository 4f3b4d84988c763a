#pragma once
// The built-in song: a 4-channel module at 125 BPM, speed 6, in A minor. Kick on channel 1, snare
// and clap on 2, hi-hats on 3, so that each flash colour has a rhythm of its own, and the bass,
// the chord stabs and the lead take turns on channel 4.
//
// Twelve orders of 64 rows (about 92 seconds): intro, two grooves over Am-F-C-G chord stabs, two
// over a bass line on F-G-Em-Am, two with the lead, a breakdown of arpeggiated chords, the groove
// and the lead again, and an outro; then it starts over.

#include "tools/songgen/mod_writer.h"

namespace songgen {

Module DefaultSong();

}  // namespace songgen
