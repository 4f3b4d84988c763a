// The intro from power-on to its end, on the emulated PC, checked through what it wrote, the
// port trace and the composed frames.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <vector>

#include "demovt/resident_player.h"
#include "intro/raster_bars.h"
#include "pc/bios.h"
#include "tests/e2e/scripted_player.h"
#include "tests/support/bar_sequence.h"
#include "tests/support/pcx_fixture.h"
#include "tests/support/test_pc.h"

namespace e2e {
namespace {

using namespace intro;

namespace fs = std::filesystem;
using test_support::DefaultPicture;
using test_support::PcSetup;
using test_support::TestPc;

constexpr char kSyncNotice[] = "Synking music, please wait 1/2 second";
constexpr char kCreditLine[] = "Brindo&tavik cont. to quillbo!\r\n";
constexpr char kClosingLine[] = "Plume code by brindo & tavik live without sleep in 38 hours!!\r\n";

std::uint32_t Rgb32(const BarColor& c) {
  return pc::ToRgb32({c[0], c[1], c[2]});
}

// One iteration of the frame loop as the port trace shows it.
struct Iteration {
  std::size_t start = 0;  // index of its first write (3C8h <- 1)
  pc::Rgb entries[3];
  int bar_steps = 0;
  bool in_retrace = false;  // the last status read before it saw the vertical retrace
};

std::vector<Iteration> IterationsOf(const std::vector<pc::PortAccess>& t) {
  std::vector<Iteration> its;
  auto is_index = [&](std::size_t i, int v) {
    return i < t.size() && t[i].write && t[i].port == 0x3c8 && t[i].value == v;
  };
  for (std::size_t i = 0; i + 12 < t.size(); ++i) {
    if (!(is_index(i, 1) && is_index(i + 4, 2) && is_index(i + 8, 3) && is_index(i + 12, 0)))
      continue;
    Iteration it;
    it.start = i;
    for (int e = 0; e < 3; ++e)
      it.entries[e] = {t[i + 4 * e + 1].value, t[i + 4 * e + 2].value, t[i + 4 * e + 3].value};
    for (std::size_t j = i; j-- > 0;)
      if (!t[j].write && t[j].port == 0x3da) {
        it.in_retrace = t[j].value & 0x08;
        break;
      }
    its.push_back(it);
  }
  // Bar steps: index writes of 0 up to the next iteration.
  for (std::size_t n = 0; n < its.size(); ++n) {
    const std::size_t end = n + 1 < its.size() ? its[n + 1].start : t.size();
    for (std::size_t j = its[n].start + 12; j < end; ++j) its[n].bar_steps += is_index(j, 0);
  }
  return its;
}

TEST(Intro, WithoutThePlayerOneLineAndExitCode1AndNoModeSet) {
  TestPc run(PcSetup().WithPicture());
  EXPECT_EQ(run.Run(), 1);
  EXPECT_EQ(run.Output(), "Install Demo-Vt first, schmuckhead\r\n");
  EXPECT_EQ(run.Output().size(), 36u);
  EXPECT_EQ(run.machine.bios().mode_sets(), 0u);
}

TEST(Intro, AFullRunToAFileWritesItsThreeLinesAndSignsOff) {
  TestPc run(PcSetup().WithPicture().WithStandInPlayer());
  run.machine.Schedule(pc::FromSeconds(2), [&] { run.machine.PressKey(0x01); });
  EXPECT_EQ(run.Run(), 0);
  std::string expected = kSyncNotice;
  expected.append(kCreditLine).append(kClosingLine);
  EXPECT_EQ(run.Output(), expected);
  EXPECT_EQ(run.Output().size(), 132u);
  EXPECT_EQ(run.machine.vga().mode(), pc::VideoMode::kText80x25);
  const pc::FarPtr record = run.assembly().player()->record_address();
  EXPECT_EQ(run.machine.memory().Read8((record + 0x207).linear()), 1);  // the final flag
  EXPECT_EQ(run.machine.bios().mode_sets(), 2u);
}

// What a run leaves behind: its standard output and a digest of every frame.
struct RunTrace {
  int exit_code = -1;
  std::string output;
  std::vector<std::uint64_t> frames;
};

RunTrace RunWithPicture(const pcx_fixture::Bytes& picture) {
  TestPc run(PcSetup().WithStandInPlayer());
  std::ofstream(run.drive() / "RUVADORU.PCX", std::ios::binary)
      .write(reinterpret_cast<const char*>(picture.data()),
             static_cast<std::streamsize>(picture.size()));
  RunTrace trace;
  test_support::FrameWatch tap([&](const pc::Frame& f) {
    std::uint64_t digest = 0xcbf29ce484222325;  // FNV-1a
    for (const std::uint32_t pixel : f.pixels) digest = (digest ^ pixel) * 0x100000001b3;
    trace.frames.push_back(digest);
  });
  run.machine.Schedule(pc::FromSeconds(2), [&] { run.machine.PressKey(0x01); });
  trace.exit_code = run.Run(tap);
  trace.output = run.Output();
  return trace;
}

// The program's variables start afresh with every load: a picture too short for a palette of its
// own shows in the colours the tables start with, whatever an earlier run in the process loaded.
TEST(Intro, EachRunInAProcessStartsFromTheProgramAsLoaded) {
  using namespace pcx_fixture;
  // 189 pixels of index 200 in 135 bytes: no 768 bytes of palette at the end.
  const Bytes run = pcx_fixture::Run(63, 200);
  const Bytes small = Concat({Header({}), run, run, run, {0x0c}});
  std::ifstream in(DefaultPicture(), std::ios::binary);
  const Bytes full{std::istreambuf_iterator<char>(in), {}};

  const RunTrace first = RunWithPicture(small);
  const RunTrace other = RunWithPicture(full);
  const RunTrace again = RunWithPicture(small);
  EXPECT_EQ(first.exit_code, 0);
  EXPECT_EQ(again.exit_code, 0);
  EXPECT_EQ(again.output, first.output);
  EXPECT_EQ(first.output.size(), 132u);
  ASSERT_GT(first.frames.size(), 100u);
  ASSERT_EQ(again.frames.size(), first.frames.size());
  const auto differs =
      std::mismatch(first.frames.begin(), first.frames.end(), again.frames.begin());
  EXPECT_EQ(differs.first, first.frames.end())
      << "frame " << differs.first - first.frames.begin() << " differs";
  EXPECT_NE(other.frames, first.frames);
}

TEST(Intro, OnATerminalTheSyncNoticeShowsBeforeTheWaitEnds) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  TestPc run(PcSetup().WithPicture().WithStandInPlayer().WithOutput(slave));
  std::string seen;
  bool still_text = false;
  // A quarter of a second in, the sync (half a second of ticks) is still going on.
  run.machine.Schedule(pc::FromSeconds(0.25), [&] {
    fcntl(master, F_SETFL, O_NONBLOCK);
    char buffer[256];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n > 0) seen.assign(buffer, static_cast<std::size_t>(n));
    still_text = run.machine.bios().mode_sets() == 0;
  });
  run.machine.Schedule(pc::FromSeconds(1.5), [&] { run.machine.PressKey(0x01); });
  EXPECT_EQ(run.Run(), 0);
  EXPECT_TRUE(still_text);
  EXPECT_EQ(seen, kSyncNotice);
  close(master);
  close(slave);
}

TEST(Intro, EscHeldFromPowerOnStillRunsTheLoopOnce) {
  TestPc run(PcSetup().WithPicture());
  ScriptedPlayer player(run.machine);
  run.machine.keyboard().Receive(0x01);
  run.machine.TracePorts(true);
  EXPECT_EQ(run.Run(), 0);
  const auto its = IterationsOf(run.machine.port_trace());
  ASSERT_EQ(its.size(), 1u);
  EXPECT_EQ(its[0].bar_steps, 1200);
  // Begin, sync, polls while the sync waits, end.
  const auto& c = player.commands;
  ASSERT_GE(c.size(), 4u);
  EXPECT_EQ(c[0], 0);
  EXPECT_EQ(c[1], 3);
  for (std::size_t i = 2; i + 1 < c.size(); ++i) EXPECT_EQ(c[i], 2);
  EXPECT_EQ(c.back(), 1);
}

TEST(Intro, OnlyTheEscMakeCodeEndsTheLoop) {
  TestPc run(PcSetup().WithPicture());
  ScriptedPlayer player(run.machine);
  // Esc's release, other keys, and an Esc pressed and released between two reads of the port.
  run.machine.Schedule(pc::FromSeconds(1.0), [&] { run.machine.PressKey(0x81); });
  run.machine.Schedule(pc::FromSeconds(1.2), [&] { run.machine.PressKey(0x1e); });
  run.machine.Schedule(pc::FromSeconds(1.4), [&] { run.machine.PressKey(0x39); });
  run.machine.Schedule(pc::FromSeconds(1.6), [&] {
    run.machine.PressKey(0x01);
    run.machine.PressKey(0x81);
  });
  run.machine.Schedule(pc::FromSeconds(3), [&] { run.machine.PowerOffNow(124, "time limit"); });
  EXPECT_EQ(run.Run(), 124);
  EXPECT_EQ(run.machine.vga().mode(), pc::VideoMode::kGraphics320x200);
}

TEST(Intro, FlashesFollowTheTriggersAndComeBeforeTheBars) {
  TestPc run(PcSetup().WithPicture());
  ScriptedPlayer player(run.machine);
  // Channel 1 triggers every frame, channel 2 every fourth, channel 3 never.
  int frame = 0;
  player.Every(run.machine.vga().timing().frame_ticks(), [&] {
    player.SetTrigger(1);
    if (++frame % 4 == 0) player.SetTrigger(2);
  });
  run.machine.Schedule(pc::FromSeconds(2), [&] { run.machine.PressKey(0x01); });
  run.machine.TracePorts(true);
  EXPECT_EQ(run.Run(), 0);
  const auto its = IterationsOf(run.machine.port_trace());
  ASSERT_GT(its.size(), 10u);
  int green_flashes = 0;
  for (const Iteration& it : its) {
    EXPECT_EQ(it.entries[0], (pc::Rgb{63, 0, 0}));
    EXPECT_EQ(it.entries[2], (pc::Rgb{0, 0, 30}));
    EXPECT_TRUE(it.entries[1] == (pc::Rgb{0, 63, 0}) || it.entries[1] == (pc::Rgb{0, 30, 0}));
    green_flashes += it.entries[1].green == 63;
    EXPECT_TRUE(it.in_retrace);
    EXPECT_EQ(it.bar_steps, 1200);
  }
  // An iteration takes three frames, so most of them see channel 2's trigger of every fourth.
  EXPECT_GT(green_flashes, 0);
  EXPECT_LT(green_flashes, static_cast<int>(its.size()));
}

// The stand-in player's default song flashes each light in its own rhythm.
TEST(Intro, TheDefaultSongFlashesAllThreeLights) {
  TestPc run(PcSetup().WithPicture().WithStandInPlayer());
  run.machine.Schedule(pc::FromSeconds(8), [&] { run.machine.PressKey(0x01); });
  run.machine.TracePorts(true);
  EXPECT_EQ(run.Run(), 0);
  const auto its = IterationsOf(run.machine.port_trace());
  int flashes[3] = {};
  for (const Iteration& it : its) {
    flashes[0] += it.entries[0].red == 63;
    flashes[1] += it.entries[1].green == 63;
    flashes[2] += it.entries[2].blue == 63;
  }
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_GT(flashes[channel], 3) << "channel " << channel + 1;
    EXPECT_LT(flashes[channel], static_cast<int>(its.size())) << "channel " << channel + 1;
  }
}

// Headless, nobody hears the music and it is not mixed: the lamps flash as when it is heard.
TEST(Intro, TheLampsFlashAsWhenTheMusicIsHeard) {
  // Heard at the rate the player takes without a sink, with nothing queued.
  struct Listener : host::HeadlessFrontEnd {
    demovt::NullSink sink{demovt::ResidentPlayer::kRateWithoutSinkHz};
    demovt::AudioSink* audio() override { return &sink; }
  };
  struct Flash {
    pc::Ticks at;
    pc::Rgb entries[3];
    bool operator==(const Flash&) const = default;
  };
  std::vector<Flash> flashes[2];
  for (const bool heard : {false, true}) {
    TestPc run(PcSetup().WithPicture().WithStandInPlayer());
    run.machine.Schedule(pc::FromSeconds(5), [&] { run.machine.PressKey(0x01); });
    run.machine.TracePorts(true);
    host::HeadlessFrontEnd headless;
    Listener listener;
    EXPECT_EQ(run.Run(heard ? listener : headless), 0);
    const auto& trace = run.machine.port_trace();
    for (const Iteration& it : IterationsOf(trace))
      flashes[heard].push_back(
          {trace[it.start].time, {it.entries[0], it.entries[1], it.entries[2]}});
  }
  ASSERT_GT(flashes[0].size(), 50u);
  EXPECT_TRUE(std::any_of(flashes[0].begin(), flashes[0].end(),
                          [](const Flash& f) { return f.entries[0].red == 63; }));
  EXPECT_TRUE(flashes[0] == flashes[1]);
}

// Without a picture every line the bars reach shows them; three frames of one call carry the
// whole sequence, and line 0 shows what the previous call left: entry 13.
TEST(Intro, FramesCarryTheBarSequenceOnEveryScanLine) {
  TestPc run;
  ScriptedPlayer player(run.machine);
  std::vector<pc::Frame> frames;
  test_support::FrameWatch tap([&](const pc::Frame& f) {
    if (f.width == 640 && frames.size() < 40) frames.push_back(f);
  });
  run.machine.Schedule(pc::FromSeconds(1.5), [&] { run.machine.PressKey(0x01); });
  EXPECT_EQ(run.Run(tap), 0);
  std::size_t first = 0;
  while (first + 3 < frames.size() &&
         !(frames[first].at(639, 0) == Rgb32(BarColors[13]) &&
           frames[first].at(639, 1) == Rgb32(BarColors[0]) &&
           frames[first + 1].at(639, 0) == Rgb32(BarColors[EntryOfStep(399 % 150)])))
    ++first;
  ASSERT_LT(first + 3, frames.size()) << "no call's frames found";
  for (int f = 0; f < 3; ++f)
    for (int line = 0; line < 400; ++line) {
      const int step = f * 400 + line - 1;
      const BarColor& want = BarColors[step < 0 ? 13 : EntryOfStep(step % 150)];
      ASSERT_EQ(frames[first + f].at(639, line), Rgb32(want)) << "frame " << f << " line " << line;
    }
}

// A picture that cannot be opened or is empty leaves the screen dark with bars over every line;
// a read-only one shows, as the loader asks only for reading.
TEST(Intro, PictureFilesThatCannotBeReadAndOneThatIsReadOnly) {
  enum class Picture { kMissing, kEmpty, kReadOnly };
  for (const Picture picture : {Picture::kMissing, Picture::kEmpty, Picture::kReadOnly}) {
    std::optional<pc::Frame> frame;
    PcSetup setup = PcSetup().WithPicture(picture == Picture::kReadOnly);
    setup.core.shots = {pc::FromSeconds(1.4)};
    setup.core.on_shot = [&](std::size_t, const pc::Frame& shot) { frame = shot; };
    TestPc run(setup);
    const fs::path file = run.drive() / "RUVADORU.PCX";
    if (picture == Picture::kEmpty) std::ofstream(file).flush();
    if (picture == Picture::kReadOnly)
      fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    ScriptedPlayer player(run.machine);
    run.machine.Schedule(pc::FromSeconds(1.5), [&] { run.machine.PressKey(0x01); });
    EXPECT_EQ(run.Run(), 0);
    ASSERT_TRUE(frame && frame->width == 640);
    int lines_with_picture = 0;
    for (int y = 0; y < 400; ++y) {
      const std::uint32_t bar = frame->at(639, y);
      EXPECT_NE(bar, 0u) << "line " << y;  // every bar colour has some red
      bool uniform = true;
      for (int x = 0; x < 640; ++x) uniform &= frame->at(x, y) == bar;
      lines_with_picture += !uniform;
    }
    if (picture == Picture::kReadOnly)
      EXPECT_GT(lines_with_picture, 300);
    else
      EXPECT_EQ(lines_with_picture, 0);
  }
}

TEST(Intro, CtrlBreakInTheFrameLoopEndsWith255AndWritesNothingMore) {
  TestPc run(PcSetup().WithPicture());
  ScriptedPlayer player(run.machine);
  run.machine.Schedule(pc::FromSeconds(1.5), [&] { run.machine.RequestBreak(); });
  EXPECT_EQ(run.Run(), 255);
  // What was still in the buffer is written; no message, no closing line.
  std::string expected = kSyncNotice;
  expected.append(kCreditLine);
  EXPECT_EQ(run.Output(), expected);
  EXPECT_EQ(run.machine.vga().mode(), pc::VideoMode::kGraphics320x200);
  EXPECT_EQ(player.commands.back(), 2);  // not signed off
}

// Keeps the frames `keep` says.
class FrameKeeper : public host::FrontEnd {
 public:
  FrameKeeper(std::function<bool(const pc::Frame&)> keep, bool pictures)
      : keep_(std::move(keep)), pictures_(pictures) {}
  void OnFrame(host::RunControl&, const pc::Frame& f) override {
    if (f.width != last_width_) ++modes;
    last_width_ = f.width;
    if (f.pixels.empty()) ++without_pixels;
    if (keep_(f)) kept[f.completed_at] = f;
  }
  bool wants_pictures() const override { return pictures_; }
  std::map<pc::Ticks, pc::Frame> kept;
  int modes = 0, without_pixels = 0;

 private:
  std::function<bool(const pc::Frame&)> keep_;
  bool pictures_;
  int last_width_ = 0;
};

// Headless, only the frames that shots may take are composed, and those are the frames of
// composing every frame, bit for bit: through the text screen, the mode set, the picture, flashes
// and bars, and back to text mode, and in the closing screen.
TEST(Intro, FramesComposedOnlyForShotsAreThoseOfComposingEveryFrame) {
  PcSetup setup = PcSetup().WithPicture().WithStandInPlayer();
  setup.core.keys = {{pc::FromSeconds(5.5), host::KeyEvent::Kind::kPress, 0x01}};
  setup.core.closing_screen = pc::FromMilliseconds(500);
  FrameKeeper every([](const pc::Frame& f) { return f.number % 23 == 0 || f.number < 3; }, true);
  {
    TestPc run(setup);
    EXPECT_EQ(run.Run(every), 0);
  }
  EXPECT_GE(every.modes, 3) << "text, mode 13h and text again";
  EXPECT_EQ(every.without_pixels, 0);
  ASSERT_GT(every.kept.size(), 10u);

  std::map<pc::Ticks, pc::Frame> shot;
  for (const auto& [at, frame] : every.kept) setup.core.shots.push_back(at);
  setup.core.on_shot = [&](std::size_t i, const pc::Frame& f) { shot[setup.core.shots[i]] = f; };
  FrameKeeper lazy([](const pc::Frame&) { return false; }, false);
  TestPc run(setup);
  EXPECT_EQ(run.Run(lazy), 0);
  EXPECT_GT(lazy.without_pixels, 200);
  ASSERT_EQ(shot.size(), every.kept.size());
  for (const auto& [at, frame] : every.kept) {
    const pc::Frame& taken = shot.at(at);
    EXPECT_EQ(taken.number, frame.number) << pc::ToSeconds(at);
    EXPECT_EQ(taken.width, frame.width);
    EXPECT_TRUE(taken.pixels == frame.pixels) << "frame " << frame.number;
  }
}

}  // namespace
}  // namespace e2e
