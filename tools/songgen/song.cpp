#include "tools/songgen/song.h"

#include <stdexcept>
#include <string_view>

#include "tools/songgen/synth.h"

namespace songgen {
namespace {

// Sample numbers.
enum Instrument : int {
  kKick = 1,
  kSnare,
  kClap,
  kClosedHat,
  kSoftHat,  // the closed hat's sound at a lower default volume, to keep the effect column free
  kOpenHat,
  kBass,
  kLead,
  kMajorStab,
  kMinorStab,
};

// The notes the drums are made for (their sample rate is that note's).
constexpr int kDrumNote = Note(3, 0);  // C-3: 16.6 kHz
constexpr int kHatNote = Note(3, 11);  // B-3: 31.4 kHz

enum Channel : int { kKickChannel = 0, kSnareChannel = 1, kHatChannel = 2, kTuneChannel = 3 };

constexpr int kRowsPerBar = 16;  // a row is a sixteenth note

// "A-2", "C#1": ProTracker's note names.
int N(std::string_view name) {
  static constexpr std::string_view kNames[] = {"C-", "C#", "D-", "D#", "E-", "F-",
                                                "F#", "G-", "G#", "A-", "A#", "B-"};
  for (int semitone = 0; semitone < 12; ++semitone) {
    if (name.substr(0, 2) == kNames[semitone]) return Note(name[2] - '0', semitone);
  }
  throw std::invalid_argument("bad note name");
}

struct Chord {
  int root;  // the bass's and the stab's note
  bool minor;
};
const Chord kAm{N("A-1"), true}, kF{N("F-1"), false}, kC{N("C-2"), false}, kG{N("G-1"), false},
    kEm{N("E-1"), true};
const Chord kVerse[4] = {kAm, kF, kC, kG};
const Chord kBridge[4] = {kF, kG, kEm, kAm};

Cell& At(Pattern& p, int bar, int row, int channel) {
  return p.at(bar * kRowsPerBar + row, channel);
}

// One bar of drums from a row-per-character picture. On the kick and snare channels 'x' is a
// hit, 'g' a ghost note, 'c' a clap, '1'-'9' a snare at rising volume (fills); on the hat channel
// 'C' is a closed hat, 's' a soft one, 'o' an open one. Hats on the off sixteenths are struck a
// tick late: the swing.
void Drums(Pattern& p, int bar, Channel channel, std::string_view picture) {
  if (picture.size() != kRowsPerBar) throw std::invalid_argument("a bar has 16 rows");
  for (int row = 0; row < kRowsPerBar; ++row) {
    Cell& cell = At(p, bar, row, channel);
    const char c = picture[static_cast<std::size_t>(row)];
    if (c == '.') continue;
    cell.note = channel == kHatChannel ? kHatNote : kDrumNote;
    switch (c) {
      case 'x': cell.sample = channel == kKickChannel ? kKick : kSnare; break;
      case 'g':
        cell.sample = kSnare;
        cell.effect = fx::kSetVolume;
        cell.param = 0x0c;
        break;
      case 'c': cell.sample = kClap; break;
      case 'C': cell.sample = kClosedHat; break;
      case 's': cell.sample = kSoftHat; break;
      case 'o': cell.sample = kOpenHat; break;
      default:
        if (c < '1' || c > '9') throw std::invalid_argument("unknown drum");
        cell.sample = kSnare;
        cell.effect = fx::kSetVolume;
        cell.param = (c - '0') * 7;
    }
    if (channel == kHatChannel && row % 2 == 1) {
      cell.effect = fx::kExtended;
      cell.param = Extended(ex::kNoteDelay, 1);
    }
  }
}

// The same picture in every bar.
void DrumsAllBars(Pattern& p, Channel channel, std::string_view picture) {
  for (int bar = 0; bar < 4; ++bar) Drums(p, bar, channel, picture);
}

void Strike(Pattern& p, int bar, int row, int note, int sample, int effect = 0, int param = 0) {
  Cell& cell = At(p, bar, row, kTuneChannel);
  cell = {note, sample, effect, param};
}

// Chord stabs on the rows marked 'x'.
void Stabs(Pattern& p, int bar, const Chord& chord, std::string_view picture) {
  for (int row = 0; row < kRowsPerBar; ++row) {
    if (picture[static_cast<std::size_t>(row)] == 'x')
      Strike(p, bar, row, chord.root, chord.minor ? kMinorStab : kMajorStab);
  }
}

// One bar of bass: 'R' the root, 'O' its octave, '5' its fifth; lower case cuts the note after
// three ticks, for the funk.
void BassBar(Pattern& p, int bar, int root, std::string_view picture) {
  for (int row = 0; row < kRowsPerBar; ++row) {
    const char c = picture[static_cast<std::size_t>(row)];
    if (c == '.') continue;
    const char upper = static_cast<char>(c & ~0x20);
    const int note = root + (upper == 'O' ? 12 : c == '5' ? 7 : 0);
    const bool cut = c == 'r' || c == 'o';
    Strike(p, bar, row, note, kBass, cut ? fx::kExtended : 0, cut ? Extended(ex::kNoteCut, 3) : 0);
  }
}

// A held lead note with a vibrato that comes in after two rows.
void Hold(Pattern& p, int bar, int row, std::string_view note, int rows) {
  Strike(p, bar, row, N(note), kLead);
  for (int r = row + 2; r < row + rows; ++r) {
    Cell& cell = At(p, bar, r, kTuneChannel);
    cell.effect = fx::kVibrato;
    cell.param = 0x34;
  }
}

// A glide from the note before into `note`: tone portamento carries the pitch, no new strike.
void Glide(Pattern& p, int bar, int row, std::string_view note) {
  Strike(p, bar, row, N(note), 0, fx::kTonePortamento, 0x18);
}

void Rest(Pattern& p, int bar, int row) {
  Cell& cell = At(p, bar, row, kTuneChannel);
  cell.effect = fx::kSetVolume;
  cell.param = 0;
}

// Held chords as fast arpeggios of the lead: 0xy steps through root, +x and +y semitones.
void ArpeggioBar(Pattern& p, int bar, const Chord& chord) {
  for (int row = 0; row < kRowsPerBar; ++row) {
    Cell& cell = At(p, bar, row, kTuneChannel);
    if (row == 0) cell = {chord.root, kLead, 0, 0};
    cell.effect = fx::kArpeggio;
    cell.param = chord.minor ? 0x37 : 0x47;
  }
}

constexpr std::string_view kFourOnTheFloor = "x...x...x...x...";
constexpr std::string_view kBackbeat = "....x.......x...";
constexpr std::string_view kOffbeatHats = "..C...C...C...C.";
constexpr std::string_view kSwingHats = "ssCsssCsssCsssCs";
constexpr std::string_view kStabRiff = "x..x..x...x.x...";

Pattern Intro() {
  Pattern p;
  DrumsAllBars(p, kKickChannel, kFourOnTheFloor);
  Drums(p, 0, kHatChannel, "..s...s...s...s.");
  Drums(p, 1, kHatChannel, "..s...s...s...C.");
  Drums(p, 2, kHatChannel, kOffbeatHats);
  Drums(p, 3, kHatChannel, "..C...C...C.C.o.");
  Drums(p, 3, kSnareChannel, "........3.4.5789");
  for (int bar = 0; bar < 4; ++bar) Stabs(p, bar, kVerse[bar], "x.....x.....x...");
  return p;
}

Pattern GrooveA(bool second) {
  Pattern p;
  DrumsAllBars(p, kKickChannel, kFourOnTheFloor);
  Drums(p, 1, kKickChannel, "x...x...x...x.x.");
  Drums(p, 3, kKickChannel, second ? "x...x...x..x..x." : "x...x...x...x.x.");
  DrumsAllBars(p, kSnareChannel, second ? "....x..g....x..g" : kBackbeat);
  if (second) Drums(p, 3, kSnareChannel, "....x..g..x.x567");
  DrumsAllBars(p, kHatChannel, kSwingHats);
  Drums(p, 3, kHatChannel, "ssCsssCsssCsso..");
  for (int bar = 0; bar < 4; ++bar) Stabs(p, bar, kVerse[bar], kStabRiff);
  if (second) Stabs(p, 3, kG, "x..x..x.x.x.x.x.");
  return p;
}

Pattern BassLine(bool second) {
  Pattern p;
  DrumsAllBars(p, kKickChannel, kFourOnTheFloor);
  Drums(p, 3, kKickChannel, "x...x...x..x.x..");
  DrumsAllBars(p, kSnareChannel, "....c..g....c...");
  Drums(p, 3, kSnareChannel, second ? "....c...g.c.6789" : "....c..g....c.g.");
  DrumsAllBars(p, kHatChannel, kSwingHats);
  Drums(p, 1, kHatChannel, "ssCsssCsssCsssos");
  Drums(p, 3, kHatChannel, "ssCsssCsssCsssCo");
  for (int bar = 0; bar < 4; ++bar) BassBar(p, bar, kBridge[bar].root, "R..r..O.R.o5.RO.");
  if (second) {
    // A walk up into the lead's Am.
    Strike(p, 3, 0, N("A-1"), kBass);
    Strike(p, 3, 3, N("A-1"), kBass, fx::kExtended, Extended(ex::kNoteCut, 3));
    Strike(p, 3, 6, N("A-2"), kBass);
    Strike(p, 3, 8, N("A-1"), kBass);
    Strike(p, 3, 10, N("C-2"), kBass);
    Strike(p, 3, 12, N("D-2"), kBass);
    Strike(p, 3, 14, N("E-2"), kBass);
    Strike(p, 3, 15, N("G-2"), kBass);
  }
  return p;
}

Pattern LeadTheme(bool answer) {
  Pattern p;
  DrumsAllBars(p, kKickChannel, kFourOnTheFloor);
  Drums(p, 3, kKickChannel, "x...x...x...x.x.");
  DrumsAllBars(p, kSnareChannel, "....x..g....x...");
  Drums(p, 3, kSnareChannel, answer ? "....x...x.x.x678" : "....x..g....x..g");
  DrumsAllBars(p, kHatChannel, kSwingHats);
  Drums(p, 1, kHatChannel, "ssCsssCsssCsss.o");
  Drums(p, 3, kHatChannel, "ssCsssCsssCsso..");
  if (!answer) {
    Hold(p, 0, 0, "E-2", 4);
    Hold(p, 0, 4, "A-2", 2);
    Hold(p, 0, 6, "G-2", 2);
    Hold(p, 0, 8, "A-2", 6);
    Hold(p, 0, 14, "C-3", 2);
    Hold(p, 1, 0, "A-2", 8);
    Hold(p, 1, 8, "G-2", 2);
    Hold(p, 1, 10, "F-2", 2);
    Hold(p, 1, 12, "E-2", 4);
    Hold(p, 2, 0, "G-2", 3);
    Hold(p, 2, 3, "E-2", 3);
    Hold(p, 2, 6, "G-2", 2);
    Hold(p, 2, 8, "C-3", 4);
    Glide(p, 2, 12, "D-3");
    Hold(p, 3, 0, "D-3", 2);
    Hold(p, 3, 2, "B-2", 2);
    Hold(p, 3, 4, "G-2", 8);
    Rest(p, 3, 12);
    Hold(p, 3, 14, "D-2", 2);
  } else {
    Hold(p, 0, 0, "C-3", 4);
    Hold(p, 0, 4, "B-2", 2);
    Hold(p, 0, 6, "A-2", 2);
    Hold(p, 0, 8, "E-2", 8);
    Hold(p, 1, 0, "F-2", 4);
    Hold(p, 1, 4, "A-2", 4);
    Hold(p, 1, 8, "C-3", 6);
    Hold(p, 1, 14, "B-2", 2);
    Hold(p, 2, 0, "C-3", 4);
    Hold(p, 2, 4, "E-3", 4);
    Hold(p, 2, 8, "D-3", 2);
    Hold(p, 2, 10, "C-3", 2);
    Hold(p, 2, 12, "G-2", 4);
    Hold(p, 3, 0, "B-2", 4);
    Hold(p, 3, 4, "D-3", 4);
    Hold(p, 3, 8, "G-2", 4);
    Glide(p, 3, 12, "A-2");
  }
  return p;
}

Pattern Breakdown() {
  Pattern p;
  Drums(p, 3, kKickChannel, "x...x...x.x.x.x.");
  Drums(p, 2, kSnareChannel, "....x.......x...");
  Drums(p, 3, kSnareChannel, "2.3.4.5.6.7.8899");
  Drums(p, 0, kHatChannel, "s.s.s.s.s.s.s.s.");
  Drums(p, 1, kHatChannel, "s.s.s.s.s.s.s.s.");
  Drums(p, 2, kHatChannel, "ssssssssssssssss");
  Drums(p, 3, kHatChannel, "sCsCsCsCsCsCsCsC");
  for (int bar = 0; bar < 4; ++bar) ArpeggioBar(p, bar, kVerse[bar]);
  return p;
}

Pattern Outro() {
  Pattern p;
  for (int bar = 0; bar < 3; ++bar) Drums(p, bar, kKickChannel, kFourOnTheFloor);
  Drums(p, 3, kKickChannel, "x...............");
  Drums(p, 0, kSnareChannel, kBackbeat);
  Drums(p, 1, kSnareChannel, kBackbeat);
  Drums(p, 2, kSnareChannel, "....x...........");
  Drums(p, 0, kHatChannel, kSwingHats);
  Drums(p, 1, kHatChannel, "..C...C...C...C.");
  Drums(p, 2, kHatChannel, "..s...s...s...s.");
  Drums(p, 3, kHatChannel, "..s.............");
  Stabs(p, 0, kAm, "x.....x.....x...");
  Stabs(p, 1, kF, "x.....x.....x...");
  Stabs(p, 2, kC, "x.....x.........");
  Stabs(p, 3, kAm, "x...............");
  return p;
}

}  // namespace

Module DefaultSong() {
  Module m;
  m.title = "ruvadoru";
  m.samples = {Kick(kDrumNote),     Snare(kDrumNote),  Clap(kDrumNote), ClosedHat(kHatNote),
               ClosedHat(kHatNote), OpenHat(kHatNote), Bass(),          Lead(),
               ChordStab(false),    ChordStab(true)};
  m.samples[kSoftHat - 1].name = "soft hat";
  m.samples[kSoftHat - 1].volume = 32;

  enum PatternNumber {
    kIntro,
    kGrooveA,
    kGrooveA2,
    kBass1,
    kBass2,
    kLead1,
    kLead2,
    kBreak,
    kOutro
  };
  m.patterns = {Intro(),          GrooveA(false),  GrooveA(true), BassLine(false), BassLine(true),
                LeadTheme(false), LeadTheme(true), Breakdown(),   Outro()};
  m.orders = {kIntro, kGrooveA, kGrooveA2, kBass1, kBass2, kLead1,
              kLead2, kBreak,   kGrooveA,  kLead1, kLead2, kOutro};

  // Tempo stated in the first row, though it is ProTracker's default anyway.
  m.patterns[kIntro].at(0, kSnareChannel).effect = fx::kSetSpeed;
  m.patterns[kIntro].at(0, kSnareChannel).param = 6;
  m.patterns[kIntro].at(0, kHatChannel).effect = fx::kSetSpeed;
  m.patterns[kIntro].at(0, kHatChannel).param = 125;
  return m;
}

}  // namespace songgen
