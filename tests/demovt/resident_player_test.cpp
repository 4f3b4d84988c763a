// The stand-in resident player installed in the emulated PC, driven by the intro's real player
// client: what it answers, how its tick and its sound run, and whether the flashes it publishes
// fall on the notes one hears.
#include "demovt/resident_player.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "host/output/wav_sink.h"
#include "pc/bios.h"
#include "player/player.h"
#include "tests/support/test_pc.h"
#include "tools/songgen/mod_writer.h"

namespace {

using namespace player;

using demovt::AudioSink;
using demovt::Music;
using demovt::ResidentPlayer;
namespace shared_record = demovt::shared_record;

constexpr pc::Ticks kTick = ResidentPlayer::kTickPeriod;  // 20 ms

// Keeps everything it is given, and says its queue holds `latency` frames.
class MemorySink : public AudioSink {
 public:
  explicit MemorySink(int rate_hz = 48'000, int queued = 0) : rate_hz_(rate_hz), latency(queued) {}
  int rate_hz() const override { return rate_hz_; }
  void Write(std::span<const std::int16_t> stereo) override {
    if (released) ++writes_after_release;
    samples.insert(samples.end(), stereo.begin(), stereo.end());
  }
  int latency_frames() const override { return latency; }
  void Release() override { released = true; }
  std::int64_t frames() const { return static_cast<std::int64_t>(samples.size() / 2); }

  std::vector<std::int16_t> samples;
  int rate_hz_;
  int latency;
  bool released = false;
  int writes_after_release = 0;
};

// A 2 ms burst on the rows given for each of channels 1-3, in a song of one 64-row pattern. A row
// is 120 ms, so every burst stands alone in the mix; each channel's is at its own level (full,
// 5/8, 1/4), which tells them apart in the stereo mix.
std::vector<std::uint8_t> BurstSong(const std::vector<std::vector<int>>& rows_by_channel) {
  songgen::Module m;
  for (int volume : {64, 40, 16}) {
    songgen::Sample burst;
    for (int i = 0; i < 40; ++i)
      burst.data.push_back(static_cast<std::int8_t>(i % 8 < 4 ? 120 : -120));
    burst.volume = volume;
    m.samples.push_back(burst);
  }
  m.patterns.resize(1);
  m.orders = {0};
  for (std::size_t c = 0; c < rows_by_channel.size(); ++c) {
    for (int row : rows_by_channel[c]) {
      const int sample = static_cast<int>(c) + 1;
      m.patterns[0].at(row, static_cast<int>(c)) = {songgen::Note(3, 0), sample, 0, 0};
    }
  }
  return songgen::WriteMod(m);
}

const std::vector<std::vector<int>> kSpreadRows = {
    {0, 8, 16, 24, 32, 40, 48, 56}, {4, 20, 36, 52}, {2, 6, 10, 14, 18, 22, 26, 30, 34, 38}};

struct Onset {
  pc::Ticks at;
  int peak = 0;
  int channel = 0;  // told by the burst's level
};

// Where each burst of a stream of isolated bursts begins, and whose it is.
std::vector<Onset> BurstOnsets(const std::vector<std::int16_t>& stereo, int rate_hz) {
  std::vector<Onset> onsets;
  std::int64_t quiet = rate_hz;  // frames since the last loud one
  for (std::size_t i = 0; i < stereo.size() / 2; ++i) {
    const int level = std::max(std::abs(stereo[2 * i]), std::abs(stereo[2 * i + 1]));
    if (level > 64) {
      if (quiet > rate_hz / 100)
        onsets.push_back({pc::TimeOf(static_cast<std::int64_t>(i), rate_hz)});
      onsets.back().peak = std::max(onsets.back().peak, level);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  // Their peaks in the mix are about 9,600, 6,000 and 2,400.
  for (Onset& o : onsets) o.channel = o.peak > 7800 ? 1 : o.peak > 4000 ? 2 : 3;
  return onsets;
}

// Busy-waits as the intro does, on the VGA's status port.
void WaitFor(pc::Ticks duration) {
  pc::Machine& m = pc::Current();
  const pc::Ticks end = m.now() + duration;
  while (m.now() < end) m.In(0x3da);
}

struct TriggerTaken {
  pc::Ticks at;
  int channel;
};

struct IntroRun {
  pc::Ticks loop_start = 0;  // where the frame loop would begin
  std::vector<TriggerTaken> taken;
};

// The intro's start-up, then `seconds` of taking triggers as fast as the client can, then its
// shut-down. Flags set during the sync's wait are taken once before, as stale.
IntroRun RunIntroLike(double seconds) {
  IntroRun run;
  EXPECT_TRUE(DetectPlayer());
  SetPlayerPair(1, 1);
  PlayerBegin();
  SetPlayerValue(255);
  SyncMusic();
  for (std::uint8_t c = 1; c <= 3; ++c) TakeTrigger(c);
  pc::Machine& m = pc::Current();
  run.loop_start = m.now();
  const pc::Ticks end = m.now() + pc::FromSeconds(seconds);
  while (m.now() < end) {
    for (std::uint8_t c = 1; c <= 3; ++c)
      if (TakeTrigger(c)) run.taken.push_back({m.now(), c});
  }
  PlayerEnd();
  SetFinalFlag();
  return run;
}

class Resident : public ::testing::Test {
 protected:
  void Install(std::vector<std::uint8_t> song, AudioSink* sink) {
    song_ = std::move(song);
    player = std::make_unique<ResidentPlayer>(machine, Music::FromMemory(song_, "test song"), sink);
    player->Install();
  }
  void Install(std::unique_ptr<Music> music, AudioSink* sink) {
    player = std::make_unique<ResidentPlayer>(machine, std::move(music), sink);
    player->Install();
  }
  void Run(const std::function<void()>& program) {
    machine.Schedule(machine.now() + pc::FromSeconds(120),
                     [&] { machine.PowerOffNow(1, "the test took too long"); });
    machine.Run(program);
    EXPECT_FALSE(machine.powered_off()) << machine.power_off_reason();
  }
  std::uint8_t RecordByte(std::uint16_t offset) {
    return machine.memory().Read8((player->record_address() + offset).linear());
  }
  std::uint32_t Ticks() {
    return machine.memory().Read32((player->record_address() + shared_record::kTicks).linear());
  }

  test_support::TestPc emulated;  // the program loaded afresh, no player yet
  pc::Machine& machine = emulated.machine;
  std::vector<std::uint8_t> song_;
  std::unique_ptr<ResidentPlayer> player;
};

TEST_F(Resident, AnswersTheCheckAndLaysOutItsRecord) {
  // Whatever was on int 2Fh before still gets the requests that are not the player's.
  int chained = 0;
  machine.SetVector(0x2f, [&](pc::Registers& regs) {
    ++chained;
    regs.ax = 0x1234;
  });
  MemorySink sink;
  Install(BurstSong(kSpreadRows), &sink);

  pc::Registers other;
  other.ax = 0x1600;
  other.bx = 0x5472;
  other.cx = 0x6163;
  machine.Dispatch(0x2f, other);
  EXPECT_EQ(chained, 1);
  EXPECT_EQ(other.ax, 0x1234);
  EXPECT_EQ(other.di, 0);

  Run([&] { EXPECT_TRUE(DetectPlayer()); });
  EXPECT_EQ(chained, 1);
  EXPECT_EQ(PlayerRecord, player->record_address());
  EXPECT_EQ(PlayerEntry, player->entry_address());
  EXPECT_EQ(PlayerRecord, (pc::FarPtr{0x0100, 0x0c00}));
  EXPECT_EQ(RecordByte(shared_record::kValue), 255);
  for (std::uint16_t c = 1; c <= 3; ++c) EXPECT_EQ(RecordByte(shared_record::kTriggerFlags + c), 0);
}

TEST_F(Resident, TicksAtFiftyHertzWithTheBiosClockKeptAtItsOwnRate) {
  MemorySink sink;
  Install(BurstSong(kSpreadRows), &sink);
  pc::Ticks sync_took = 0;
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    PlayerBegin();
    const pc::Ticks before = machine.now();
    SyncMusic();
    sync_took = machine.now() - before;
    WaitFor(pc::FromSeconds(2));
  });
  // The sync starts the tick's count afresh, with the song's next 5 ms slice: 25 ticks later.
  EXPECT_GE(sync_took, pc::FromMilliseconds(500));
  EXPECT_LE(sync_took, pc::FromMilliseconds(506));
  EXPECT_EQ(Ticks(), 100u);
  const std::uint32_t bios_ticks = machine.memory().Read32(pc::bios_data::kTimerCount);
  EXPECT_NEAR(bios_ticks, pc::ToSeconds(machine.now()) * 18.2065, 1.0);
}

TEST_F(Resident, MaskedInterruptsLoseTicksButNeverTheSound) {
  MemorySink sink;
  Install(BurstSong(kSpreadRows), &sink);
  std::int32_t before = 0, after = 0;
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    PlayerBegin();
    before = ReadPlayerTicks();
    machine.DisableInterrupts();
    WaitFor(pc::FromSeconds(1));
    machine.EnableInterrupts();  // the 50 ticks that fell meanwhile are taken as one
    after = ReadPlayerTicks();
  });
  EXPECT_EQ(after, before + 1);
  // The stream runs 5 ms ahead of the clock, interrupt flag or not, and holds the song's bursts:
  // rows 0, 2, 4, 6 and 8 of its first second.
  const std::int64_t due = pc::CountAt(machine.now(), sink.rate_hz());
  EXPECT_GE(sink.frames(), due);
  EXPECT_LE(sink.frames(), due + sink.rate_hz() / 200 + 1);
  EXPECT_EQ(BurstOnsets(sink.samples, sink.rate_hz()).size(), 5u);
}

TEST_F(Resident, TriggersFallWithinATickAfterTheBurstsOfTheWav) {
  const auto path = std::filesystem::temp_directory_path() / "resident_triggers.wav";
  auto wav = std::make_unique<host::WavSink>(path.string(), 44'100);
  // The song also goes to memory, for the analysis; the WAV's length is checked below.
  struct Tee : AudioSink {
    AudioSink& a;
    MemorySink& b;
    Tee(AudioSink& a_, MemorySink& b_) : a(a_), b(b_) {}
    int rate_hz() const override { return a.rate_hz(); }
    void Write(std::span<const std::int16_t> s) override {
      a.Write(s);
      b.Write(s);
    }
    void Release() override {
      a.Release();
      b.Release();
    }
  };
  MemorySink copy(44'100);
  Tee tee(*wav, copy);
  Install(BurstSong(kSpreadRows), &tee);
  IntroRun run;
  Run([&] { run = RunIntroLike(9.0); });
  player->Finish();

  // 9.5 s of the song, restarted by the sync at the start: one round of 64 rows (22 bursts) and
  // 15 rows of the next.
  const std::vector<Onset> onsets = BurstOnsets(copy.samples, copy.rate_hz());
  std::vector<int> per_channel(4);
  for (const Onset& o : onsets) ++per_channel[o.channel];
  EXPECT_EQ(per_channel, (std::vector<int>{0, 8 + 2, 4 + 1, 10 + 4}));
  // Every burst heard once the loop runs is taken on its channel within a tick, and every
  // trigger taken follows a burst of its channel by at most a tick. (A burst is found where it
  // passes a level, a few samples into its rise.)
  const pc::Ticks rise = pc::FromMicroseconds(200);
  auto follows = [&](const TriggerTaken& t, const Onset& o) {
    return t.channel == o.channel && t.at >= o.at - rise && t.at <= o.at + kTick;
  };
  auto taken_for = [&](const Onset& o) {
    return std::count_if(run.taken.begin(), run.taken.end(),
                         [&](const TriggerTaken& t) { return follows(t, o); });
  };
  int heard = 0;
  for (const Onset& o : onsets) {
    if (o.at < run.loop_start) continue;
    ++heard;
    // The sync phased the tick to the song's: the flash comes with the note, not a tick late.
    EXPECT_EQ(std::count_if(run.taken.begin(), run.taken.end(),
                            [&](const TriggerTaken& t) {
                              return t.channel == o.channel && t.at >= o.at - rise &&
                                     t.at <= o.at + pc::FromMilliseconds(1);
                            }),
              1);
    EXPECT_EQ(taken_for(o), 1) << "burst on channel " << o.channel << " at " << pc::ToSeconds(o.at);
  }
  for (const TriggerTaken& t : run.taken) {
    EXPECT_TRUE(
        std::any_of(onsets.begin(), onsets.end(), [&](const Onset& o) { return follows(t, o); }))
        << "trigger on channel " << t.channel << " at " << pc::ToSeconds(t.at);
  }
  EXPECT_EQ(run.taken.size(), static_cast<std::size_t>(heard));

  // The WAV runs from the installation to the final flag: the run's virtual time, give or take
  // one 5 ms slice of sound.
  EXPECT_TRUE(copy.released);
  EXPECT_EQ(copy.writes_after_release, 0);
  ASSERT_NO_THROW(wav->Close());
  std::ifstream file(path, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), {}};
  ASSERT_GE(bytes.size(), 44u);
  const std::uint32_t data_bytes = bytes[40] | bytes[41] << 8 | bytes[42] << 16 | bytes[43] << 24;
  EXPECT_EQ(data_bytes, bytes.size() - 44);
  const double wav_seconds = data_bytes / 4.0 / 44'100;
  EXPECT_NEAR(wav_seconds, pc::ToSeconds(machine.now()), 0.006);
  std::filesystem::remove(path);
}

TEST_F(Resident, AQueuedDeviceDelaysTheTriggersByItsQueue) {
  IntroRun runs[2];
  for (int latency_ms : {0, 50}) {
    test_support::TestPc fresh_pc;
    pc::Machine& fresh = fresh_pc.machine;
    MemorySink sink(48'000, 48 * latency_ms);
    std::vector<std::uint8_t> song = BurstSong(kSpreadRows);
    ResidentPlayer p(fresh, Music::FromMemory(song, "test song"), &sink);
    p.Install();
    fresh.Run([&] { runs[latency_ms > 0] = RunIntroLike(4.0); });
  }
  int compared = 0;
  for (const TriggerTaken& t : runs[0].taken) {
    if (t.at < runs[0].loop_start + pc::FromMilliseconds(100)) continue;
    const auto later =
        std::find_if(runs[1].taken.begin(), runs[1].taken.end(),
                     [&](const TriggerTaken& u) { return u.channel == t.channel && u.at >= t.at; });
    ASSERT_NE(later, runs[1].taken.end());
    // Published on the first tick after the note is heard: 50 ms later is 2 or 3 ticks later.
    EXPECT_GE(later->at - t.at, 2 * kTick - pc::FromMicroseconds(100));
    EXPECT_LE(later->at - t.at, 3 * kTick + pc::FromMicroseconds(100));
    ++compared;
  }
  EXPECT_GE(compared, 10);
}

TEST_F(Resident, AFullDeviceQueueLosesSoundRatherThanGainLatency) {
  MemorySink sink(48'000, 48 * 150);  // 150 ms queued: over the bound
  Install(BurstSong(kSpreadRows), &sink);
  Run([&] { RunIntroLike(1.0); });
  player->Finish();
  EXPECT_TRUE(sink.samples.empty());
  EXPECT_GT(player->frames_dropped(), 48'000);
}

TEST_F(Resident, CommandsStopStartAndSync) {
  MemorySink sink;
  Install(BurstSong(kSpreadRows), &sink);
  std::int64_t stopped_at = 0, started_at = 0;
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    PlayerBegin();
    WaitFor(pc::FromMilliseconds(300));
    PlayerEnd();
    stopped_at = pc::CountAt(machine.now(), 48'000);
    WaitFor(pc::FromSeconds(1));
    PlayerBegin();
    started_at = pc::CountAt(machine.now(), 48'000);
    WaitFor(pc::FromMilliseconds(300));
  });
  const auto onsets = BurstOnsets(sink.samples, 48'000);
  // While stopped, at most the 5 ms already handed over, then silence.
  const auto in = [&](std::int64_t from, std::int64_t to) {
    return std::count_if(onsets.begin(), onsets.end(), [&](const Onset& o) {
      const std::int64_t f = pc::CountAt(o.at, 48'000);
      return f >= from && f < to;
    });
  };
  EXPECT_EQ(in(stopped_at + 240, started_at), 0);
  // The start plays from the song's beginning: channel 1's first burst, after the 5 ms already
  // handed over.
  ASSERT_GE(in(started_at, started_at + 48'000), 1);
  const Onset first = *std::find_if(onsets.begin(), onsets.end(), [&](const Onset& o) {
    return pc::CountAt(o.at, 48'000) >= started_at;
  });
  EXPECT_EQ(first.channel, 1);
  EXPECT_LE(pc::CountAt(first.at, 48'000) - started_at, 240 + 48);
}

TEST_F(Resident, ControlBytes) {
  // 206h: the master volume.
  {
    MemorySink sink;
    Install(BurstSong(kSpreadRows), &sink);
    Run([&] {
      ASSERT_TRUE(DetectPlayer());
      SetPlayerValue(0);
      PlayerBegin();
      WaitFor(pc::FromSeconds(1));
    });
    EXPECT_TRUE(BurstOnsets(sink.samples, 48'000).empty());
    player.reset();
  }
  // 203h-205h: once and without triggers.
  {
    test_support::TestPc fresh_pc;
    pc::Machine& fresh = fresh_pc.machine;
    MemorySink sink;
    std::vector<std::uint8_t> short_song;
    {
      // Two rows, then a break to the start: 240 ms round.
      songgen::Module two;
      songgen::Sample burst;
      for (int i = 0; i < 40; ++i)
        burst.data.push_back(static_cast<std::int8_t>(i % 8 < 4 ? 120 : -120));
      two.samples = {burst};
      two.patterns.resize(1);
      two.orders = {0};
      two.patterns[0].at(0, 0) = {songgen::Note(3, 0), 1, 0, 0};
      two.patterns[0].at(1, 1) = {songgen::kNoNote, 0, songgen::fx::kPatternBreak, 0};
      short_song = songgen::WriteMod(two);
    }
    ResidentPlayer p(fresh, Music::FromMemory(short_song, "short"), &sink);
    p.Install();
    int triggers = 0;
    fresh.Run([&] {
      ASSERT_TRUE(DetectPlayer());
      SetPlayerPair(0, 0);
      PlayerBegin();
      const pc::Ticks end = fresh.now() + pc::FromSeconds(2);
      while (fresh.now() < end) triggers += TakeTrigger(1);
    });
    EXPECT_EQ(BurstOnsets(sink.samples, 48'000).size(), 1u) << "played once";
    EXPECT_FALSE(p.playing());
    EXPECT_EQ(triggers, 0);
  }
}

TEST_F(Resident, TheFinalFlagStopsThePlayerForGood) {
  MemorySink sink;
  Install(BurstSong(kSpreadRows), &sink);
  std::uint32_t ticks_at_flag = 0;
  Run([&] {
    ASSERT_TRUE(DetectPlayer());
    PlayerBegin();
    WaitFor(pc::FromMilliseconds(200));
    SetFinalFlag();
    WaitFor(pc::FromMilliseconds(10));
    ticks_at_flag = Ticks();
    PlayerBegin();  // ignored
    WaitFor(pc::FromMilliseconds(500));
    EXPECT_TRUE(DetectPlayer()) << "still resident";
  });
  EXPECT_TRUE(player->released());
  EXPECT_TRUE(sink.released);
  EXPECT_EQ(sink.writes_after_release, 0);
  EXPECT_FALSE(player->playing());
  EXPECT_EQ(Ticks(), ticks_at_flag) << "its tick is gone";
  EXPECT_EQ(machine.timer().period(), pc::Timer::kBiosPeriod);
  EXPECT_NEAR(sink.frames(), 48'000 * 0.2, 48 * 6);
}

TEST_F(Resident, ModulesOfADebianPackagePlayAndTrigger) {
  const std::filesystem::path dir = "/usr/share/games/njam/data";
  for (const char* name : {"dali.xm", "ritam.s3m", "satisfy.xm"}) {
    SCOPED_TRACE(name);
    const auto path = dir / name;
    if (!std::filesystem::exists(path))
      GTEST_SKIP() << path << " is missing: the njam-data package is not installed";
    test_support::TestPc fresh_pc;
    pc::Machine& fresh = fresh_pc.machine;
    MemorySink sink;
    ResidentPlayer p(fresh, Music::FromFile(path.string()), &sink);
    p.Install();
    IntroRun run;
    fresh.Run([&] { run = RunIntroLike(10.0); });
    int peak = 0;
    for (std::int16_t v : sink.samples) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 3000) << "sound";
    EXPECT_GT(run.taken.size(), 10u) << "flashes";
  }
}

}  // namespace
