// Module playback through libxmp, and the rule that tells which notes were struck, checked
// against what can be heard: each channel is rendered alone, and a channel's note onsets must be
// exactly the ticks on which notes are reported struck.
#include "demovt/music.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "demovt/default_song.h"
#include "tests/demovt/it_writer.h"
#include "tools/songgen/mod_writer.h"

namespace {

using demovt::ChannelSet;
using demovt::DefaultSong;
using demovt::Music;
using demovt::MusicError;
using songgen::Cell;
using songgen::Note;
namespace fx = songgen::fx;
namespace ex = songgen::ex;

constexpr int kRate = 48'000;

// A burst of full-scale square, shorter than a tick at any note: heard on the tick its note is
// struck. With `ring`, a quiet loop follows it, so a note goes on sounding for a portamento to
// slide, and a new strike still stands out as a jump of the level.
constexpr std::size_t kBurst = 40, kRing = 16;
std::vector<std::int8_t> Burst(bool ring) {
  std::vector<std::int8_t> data;
  for (std::size_t i = 0; i < kBurst + (ring ? kRing : 0); ++i) {
    const int level = i < kBurst ? 120 : 16;
    data.push_back(static_cast<std::int8_t>(i % 8 < 4 ? level : -level));
  }
  return data;
}

songgen::Sample ModBurst(bool ring) {
  songgen::Sample s;
  s.data = Burst(ring);
  if (ring) {
    s.loop_start = kBurst;
    s.loop_length = kRing;
  }
  return s;
}

testing_it::Sample ItBurst(bool ring) {
  testing_it::Sample s;
  s.data = Burst(ring);
  s.c5_rate_hz = 16'000;
  if (ring) {
    s.loop_start = kBurst;
    s.loop_end = kBurst + kRing;
  }
  return s;
}

int Peak(std::span<const std::int16_t> audio) {
  int peak = 0;
  for (std::int16_t v : audio) peak = std::max(peak, std::abs(static_cast<int>(v)));
  return peak;
}

struct ChannelTicks {
  std::set<int> struck;   // ticks on which the rule reports a note
  std::set<int> audible;  // ticks on which the channel, alone, jumps in level
};

// Plays `ticks` ticks once per channel, that channel alone in the mix.
std::vector<ChannelTicks> Analyse(Music& music, int ticks) {
  std::vector<ChannelTicks> result(static_cast<std::size_t>(music.channels()));
  for (int solo = 0; solo < music.channels(); ++solo) {
    for (int c = 0; c < music.channels(); ++c) music.SetMuted(c, c != solo);
    music.Start(kRate);
    int last_peak = 0;
    for (int t = 0; t < ticks; ++t) {
      const Music::Tick tick = music.PlayTick();
      if (tick.struck >> solo & 1) result[solo].struck.insert(t);
      const int peak = Peak(tick.stereo);
      if (peak > 2 * last_peak + 200) result[solo].audible.insert(t);
      last_peak = peak;
    }
  }
  return result;
}

void ExpectStrikesAreOnsets(Music& music, int ticks) {
  const std::vector<ChannelTicks> channels = Analyse(music, ticks);
  for (std::size_t c = 0; c < channels.size(); ++c) {
    SCOPED_TRACE(testing::Message() << "channel " << c + 1);
    EXPECT_EQ(channels[c].struck, channels[c].audible);
  }
}

// What libxmp's ProTracker mode does with the cases the rule names, one case per row, the first
// row of each case being the one whose ticks count.
songgen::Module ProTrackerCases() {
  songgen::Module m;
  m.samples = {ModBurst(false), ModBurst(true)};
  m.patterns.resize(1);
  m.orders = {0};
  songgen::Pattern& p = m.patterns[0];
  const int c3 = Note(3, 0);
  auto note = [&](int row, int channel, int effect = 0, int param = 0, int sample = 1) {
    p.at(row, channel) = Cell{c3, sample, effect, param};
  };
  // Channel 1: note delays.
  note(0, 0);
  note(2, 0, fx::kExtended, songgen::Extended(ex::kNoteDelay, 3));
  note(4, 0, fx::kExtended, songgen::Extended(ex::kNoteDelay, 0));
  note(6, 0, fx::kExtended, songgen::Extended(ex::kNoteDelay, 5));
  note(8, 0, fx::kExtended, songgen::Extended(ex::kNoteDelay, 6));  // as long as the row: never
  note(10, 0, fx::kExtended, songgen::Extended(ex::kNoteDelay, 9));
  p.at(12, 0) = Cell{songgen::kNoNote, 1, 0, 0};  // a sample number alone strikes nothing
  note(14, 0, 0, 0, 0);                           // a note alone strikes the last sample
  // Channel 2: tone portamento, which slides the ringing note and strikes none.
  note(0, 1, 0, 0, 2);
  note(1, 1, fx::kTonePortamento, 0x20, 2);
  note(3, 1, fx::kTonePortaVolumeSlide, 0x01, 2);
  note(5, 1, fx::kTonePortamento, 0x00, 0);
  note(7, 1, 0, 0, 2);
  // Channel 3 stretches row 16 to three passes and row 18 to two; the notes of the stretched
  // rows are struck once, at their delay counted from the row's start.
  p.at(16, 2) = Cell{c3, 1, fx::kExtended, songgen::Extended(ex::kPatternDelay, 2)};
  note(16, 3, fx::kExtended, songgen::Extended(ex::kNoteDelay, 2));
  p.at(18, 2) = Cell{songgen::kNoNote, 0, fx::kExtended, songgen::Extended(ex::kPatternDelay, 1)};
  note(18, 3, fx::kExtended, songgen::Extended(ex::kNoteDelay, 8));
  // Speed 3 from row 20: delays from the new speed on.
  p.at(20, 2) = Cell{c3, 1, fx::kSetSpeed, 3};
  note(21, 3, fx::kExtended, songgen::Extended(ex::kNoteDelay, 2));
  note(22, 3, fx::kExtended, songgen::Extended(ex::kNoteDelay, 4));
  note(24, 3);
  return m;
}

TEST(MusicStrikes, ProTrackerNotesAreStruckWhenTheyAreHeard) {
  auto music = Music::FromMemory(songgen::WriteMod(ProTrackerCases()), "cases.mod");
  ASSERT_EQ(music->channels(), 4);
  // Rows 0-15 at speed 6, row 16 three times, 17, 18 twice, 19, then speed 3.
  constexpr int kTicksToRow20 = 16 * 6 + 18 + 6 + 12 + 6;
  ExpectStrikesAreOnsets(*music, kTicksToRow20 + 6 * 3);
  const std::vector<ChannelTicks> c = Analyse(*music, kTicksToRow20 + 6 * 3);
  EXPECT_EQ(c[0].struck, (std::set<int>{0, 2 * 6 + 3, 4 * 6, 6 * 6 + 5, 14 * 6}));
  EXPECT_EQ(c[1].struck, (std::set<int>{0, 7 * 6}));
  EXPECT_EQ(c[2].struck, (std::set<int>{16 * 6, kTicksToRow20}));
  EXPECT_EQ(c[3].struck, (std::set<int>{16 * 6 + 2, 16 * 6 + 18 + 6 + 8, kTicksToRow20 + 3 + 2,
                                        kTicksToRow20 + 4 * 3}));
}

// The same questions through libxmp's IT loader: SDx, SEx and the volume column's portamento.
testing_it::Module ImpulseTrackerCases() {
  testing_it::Module m;
  m.channels = 5;
  m.samples = {ItBurst(false), ItBurst(true)};
  m.orders = {0};
  m.patterns.assign(
      1, std::vector<std::vector<testing_it::Cell>>(32, std::vector<testing_it::Cell>(5)));
  auto& p = m.patterns[0];
  constexpr int kC5 = 60;
  auto note = [&](int row, int channel, int command = 0, int value = 0, int volume = -1,
                  int sample = 1) {
    p[row][channel] = {kC5, sample, volume, command, value};
  };
  using testing_it::kSpecial;
  // Channel 1: note delays.
  note(0, 0);
  note(2, 0, kSpecial, 0xd3);
  note(4, 0, kSpecial, 0xd6);  // as long as the row: never
  note(6, 0);
  // Channel 2: portamento in the effect column and in the volume column, sliding a ringing note.
  note(0, 1, 0, 0, -1, 2);
  note(1, 1, testing_it::kTonePortamento, 0x20, -1, 2);
  note(3, 1, 0, 0, testing_it::kVolumePortamento + 3, 2);
  note(5, 1, 0, 0, -1, 2);
  // Channel 3 repeats row 10 three times: the tick count starts over on each pass, the plain
  // note sounds on the first. Channel 4's delayed note sounds on every pass.
  note(10, 2, kSpecial, 0xe2);
  note(10, 3, kSpecial, 0xd2);
  note(12, 2);
  note(12, 3);
  // Channel 5: a portamento once the burst has ended; IT starts the sample again.
  note(0, 4);
  note(2, 4, testing_it::kTonePortamento, 0x20);
  return m;
}

TEST(MusicStrikes, ImpulseTrackerNotesAreStruckWhenTheyAreHeard) {
  auto music = Music::FromMemory(testing_it::WriteIt(ImpulseTrackerCases()), "cases.it");
  ASSERT_EQ(music->channels(), 5);
  EXPECT_NE(music->format().find("Impulse"), std::string::npos) << music->format();
  constexpr int kRow12 = 12 * 6 + 2 * 6;  // row 10 played three times
  const std::vector<ChannelTicks> c = Analyse(*music, kRow12 + 6);
  for (int channel = 0; channel < 4; ++channel) {
    SCOPED_TRACE(testing::Message() << "channel " << channel + 1);
    EXPECT_EQ(c[channel].struck, c[channel].audible);
  }
  EXPECT_EQ(c[0].struck, (std::set<int>{0, 2 * 6 + 3, 6 * 6}));
  EXPECT_EQ(c[1].struck, (std::set<int>{0, 5 * 6}));
  EXPECT_EQ(c[2].struck, (std::set<int>{10 * 6, kRow12}));
  EXPECT_EQ(c[3].struck, (std::set<int>{10 * 6 + 2, 11 * 6 + 2, 12 * 6 + 2, kRow12}));
  // The one case the rule gets wrong, pinned so that a change of libxmp's shows.
  EXPECT_EQ(c[4].struck, (std::set<int>{0}));
  EXPECT_EQ(c[4].audible, (std::set<int>{0, 2 * 6}));
}

TEST(Music, LoadFailuresNameTheFileAndLibxmpsReason) {
  const auto dir = std::filesystem::temp_directory_path() / "music_test";
  std::filesystem::create_directories(dir);
  const std::string not_a_module = (dir / "notes.txt").string();
  std::ofstream(not_a_module) << "Not a module, only some text that is long enough to be read.\n";
  const std::string missing = (dir / "missing.xm").string();
  const std::string fifo = (dir / "fifo.xm").string();
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // A good song, packed: libxmp would unpack it into a temporary file of any size.
  const std::string packed = (dir / "song.mod.gz").string();
  const std::span<const std::uint8_t> song = demovt::DefaultSong();
  gzFile gz = gzopen(packed.c_str(), "wb");
  ASSERT_TRUE(gz);
  ASSERT_EQ(gzwrite(gz, song.data(), static_cast<unsigned>(song.size())),
            static_cast<int>(song.size()));
  gzclose(gz);
  const std::string huge = (dir / "huge.it").string();
  std::ofstream(huge).put('\0');
  std::filesystem::resize_file(huge, Music::kMaxModuleBytes + 1);  // sparse: no disk taken

  struct Case {
    std::string name;
    std::function<void()> load;
    std::string reason;
  } cases[] = {
      {missing, [&] { Music::FromFile(missing); }, "No such file or directory"},
      {not_a_module, [&] { Music::FromFile(not_a_module); }, "unsupported module format"},
      {fifo, [&] { Music::FromFile(fifo); }, "not a regular file"},
      {dir.string(), [&] { Music::FromFile(dir.string()); }, "Is a directory"},
      {packed, [&] { Music::FromFile(packed); }, "unsupported module format"},
      {huge, [&] { Music::FromFile(huge); }, "larger than 64 MiB"},
      {"the built-in song",
       [&] {
         const std::uint8_t junk[64] = {1, 2, 3};
         Music::FromMemory(junk, "the built-in song");
       },
       "unsupported module format"},
  };
  for (const Case& c : cases) {
    try {
      c.load();
      ADD_FAILURE() << c.name << " loaded";
    } catch (const MusicError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot load music " + c.name + ": " + c.reason);
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Music, VolumeAndMutingChangeTheSoundNotTheNotes) {
  auto music = Music::FromMemory(songgen::WriteMod(ProTrackerCases()), "cases.mod");
  auto play = [&](int ticks) {
    int peak = 0;
    ChannelSet struck = 0;
    for (int t = 0; t < ticks; ++t) {
      const Music::Tick tick = music->PlayTick();
      peak = std::max(peak, Peak(tick.stereo));
      struck |= tick.struck;
    }
    return std::pair{peak, struck};
  };
  music->Start(kRate);
  const auto [full_peak, all] = play(200);
  EXPECT_GT(full_peak, 1000);
  EXPECT_EQ(all, 0b1111u);

  music->SetVolume(0);  // kept across a start
  music->Start(kRate);
  EXPECT_EQ(play(200), std::pair(0, all));

  music->SetVolume(100);
  for (int c = 0; c < 4; ++c) music->SetMuted(c, true);
  music->Start(kRate);
  EXPECT_EQ(play(200), std::pair(0, all));
}

TEST(DefaultSong, IsTheModuleWrittenBesideIt) {
  std::ifstream file(RUVADORU_DEFAULT_MOD, std::ios::binary);
  ASSERT_TRUE(file) << "songgen writes default.mod beside the compiled-in song";
  const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  const auto song = DefaultSong();
  EXPECT_TRUE(std::equal(song.begin(), song.end(), bytes.begin(), bytes.end()));
}

TEST(DefaultSong, FourChannelsAtSpeedSixAnd125BpmForOverAMinute) {
  auto music = Music::FromMemory(DefaultSong(), "the built-in song");
  EXPECT_EQ(music->channels(), 4);
  EXPECT_NE(music->format().find("Protracker"), std::string::npos) << music->format();
  EXPECT_GE(music->duration_ms(), 60'000);

  music->Start(kRate);
  std::vector<std::set<int>> strikes(4);
  int ticks = 0;
  for (;; ++ticks) {
    const Music::Tick tick = music->PlayTick();
    if (tick.loop_count > 0) break;
    // 125 BPM: a tick is 2.5 s / 125 = 20 ms; speed 6: ticks 0-5 in every row.
    ASSERT_EQ(tick.stereo.size(), 2u * kRate / 50) << "tick " << ticks;
    ASSERT_LT(tick.tick, 6);
    for (int c = 0; c < 4; ++c)
      if (tick.struck >> c & 1) strikes[c].insert(ticks);
  }
  EXPECT_GE(ticks, 60 * 50) << "a minute before it loops";
  EXPECT_NEAR(ticks * 20, music->duration_ms(), 20);
  // Every channel plays throughout, and the three flash channels each keep a rhythm of their own.
  for (int c = 0; c < 4; ++c) EXPECT_GT(strikes[c].size(), 100u) << "channel " << c + 1;
  EXPECT_NE(strikes[0], strikes[1]);
  EXPECT_NE(strikes[1], strikes[2]);
  EXPECT_NE(strikes[0], strikes[2]);
}

}  // namespace
