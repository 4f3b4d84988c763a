// The one assembly of the PC: what it refuses to build, the order of a run as a front end sees it
// (audio before the program, frames in time order, the program's end only after a real end), and
// the rules it keeps for every front end: keys, shots, the closing screen, taps, power-off.

#include "host/core/assembly.h"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "demovt/audio_sink.h"
#include "demovt/resident_player.h"
#include "host/core/exit_codes.h"
#include "tests/support/temp_folder.h"

namespace {

using host::Assembly;
using host::AssemblyConfig;
using host::AssemblyError;
using host::MusicChoice;

// Counts what the assembly hands it, and does at a frame what the test asks.
class CountingFrontEnd : public host::FrontEnd, public demovt::AudioSink {
 public:
  void OnFrame(host::RunControl& run, const pc::Frame& frame) override {
    EXPECT_GE(frame.completed_at, last_frame_at);
    last_frame_at = frame.completed_at;
    ++frames;
    if (at_frame) at_frame(run, frame);
  }
  demovt::AudioSink* audio() override {
    ++audio_asked;
    return this;
  }
  void OnProgramEnd(host::RunControl& run) override { program_end_at = run.now(); }

  int rate_hz() const override { return 48'000; }
  void Write(std::span<const std::int16_t> stereo) override { samples += stereo.size(); }

  std::function<void(host::RunControl&, const pc::Frame&)> at_frame;
  int frames = 0;
  int audio_asked = 0;
  pc::Ticks last_frame_at = 0;
  pc::Ticks program_end_at = -1;
  std::size_t samples = 0;
};

AssemblyConfig Config(const test_support::TempFolder& drive) {
  AssemblyConfig config;
  config.drive = drive.path();
  return config;
}

TEST(Assembly, RefusesADriveThatIsNoFolderAndMusicThatCannotBeLoaded) {
  test_support::TempFolder folder;
  const auto file = folder.Put("NOTADIR", "x");
  AssemblyConfig no_folder = Config(folder);
  no_folder.drive = file;
  EXPECT_THROW(Assembly{no_folder}, AssemblyError);

  AssemblyConfig bad_music = Config(folder);
  bad_music.music = {MusicChoice::Source::kFile, folder.Put("SONG.MOD", "not a module")};
  EXPECT_THROW(Assembly{bad_music}, AssemblyError);
  bad_music.music.file = folder.path() / "MISSING.XM";
  EXPECT_THROW(Assembly{bad_music}, AssemblyError);
}

// Esc at 2 s from the key script; the clock then runs on for the closing screen with the screen
// as left.
TEST(Assembly, RunsTheIntroWithTheFrontEndsAudioAndKeysThenHoldsTheScreen) {
  test_support::TempFolder drive;
  AssemblyConfig config = Config(drive);
  config.keys = {{pc::FromSeconds(2), host::KeyEvent::Kind::kPress, 0x01}};
  config.closing_screen = pc::FromSeconds(1);
  Assembly pc(config);
  CountingFrontEnd front_end;
  const host::RunResult result = pc.Run(front_end);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.powered_off);
  EXPECT_GT(result.ended_at, pc::FromSeconds(2));
  EXPECT_LT(result.ended_at, pc::FromSeconds(2.2));
  EXPECT_EQ(front_end.audio_asked, 1);
  ASSERT_NE(pc.player(), nullptr);
  EXPECT_EQ(static_cast<std::int64_t>(front_end.samples), 2 * pc.player()->frames_rendered());
  EXPECT_GT(front_end.samples, 2u * 48'000 * 2);  // two seconds of stereo at least
  EXPECT_EQ(front_end.program_end_at, result.ended_at);
  EXPECT_GT(result.stopped_at, result.ended_at + pc::FromSeconds(1));
  EXPECT_LT(result.stopped_at, result.ended_at + pc::FromSeconds(1.01));
  EXPECT_GT(front_end.frames, 2 * 70);
  EXPECT_THROW(pc.Run(front_end), std::logic_error);  // a program is run once
}

TEST(Assembly, TheTimeLimitPowersOffWithoutAClosingScreen) {
  test_support::TempFolder drive;
  AssemblyConfig config = Config(drive);
  config.until = pc::FromSeconds(1.5);
  config.closing_screen = host::kClosingScreen;
  Assembly pc(config);
  CountingFrontEnd front_end;
  const host::RunResult result = pc.Run(front_end);
  EXPECT_EQ(result.exit_code, host::kExitTimeLimit);
  EXPECT_TRUE(result.powered_off);
  EXPECT_EQ(result.power_off_reason, "time limit");
  EXPECT_EQ(result.ended_at, pc::FromSeconds(1.5));
  EXPECT_EQ(front_end.program_end_at, -1);
  EXPECT_EQ(result.stopped_at, result.ended_at);
}

TEST(Assembly, WithoutThePlayerTheFrontEndIsNotAskedForAudio) {
  test_support::TempFolder drive;
  AssemblyConfig config = Config(drive);
  config.music.source = MusicChoice::Source::kNone;
  Assembly pc(config);
  CountingFrontEnd front_end;
  EXPECT_EQ(pc.Run(front_end).exit_code, 1);  // the intro's "install the player first"
  EXPECT_EQ(front_end.audio_asked, 0);
  EXPECT_EQ(pc.player(), nullptr);
}

// Shots: each gets the last frame completed by its time, with pixels though nobody else wants
// pictures; one after the closing screen could stand is not taken.
TEST(Assembly, ShotsTakeTheLastFrameCompletedByTheirTime) {
  test_support::TempFolder drive;
  AssemblyConfig config = Config(drive);
  config.keys = {{pc::FromSeconds(2), host::KeyEvent::Kind::kPress, 0x01}};
  config.shots = {pc::FromSeconds(0.5), pc::FromSeconds(1.5), pc::FromSeconds(3),
                  pc::FromSeconds(30)};
  std::vector<pc::Frame> taken(config.shots.size());
  config.on_shot = [&](std::size_t i, const pc::Frame& frame) { taken[i] = frame; };
  Assembly pc(config);
  host::HeadlessFrontEnd headless;
  const host::RunResult result = pc.Run(headless);
  EXPECT_EQ(result.shots_taken, (std::vector<bool>{true, true, true, false}));
  EXPECT_GT(result.stopped_at, pc::FromSeconds(3));
  EXPECT_LE(result.stopped_at, result.ended_at + host::kClosingScreen + pc::FromMilliseconds(1));
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_FALSE(taken[i].pixels.empty());
    EXPECT_LE(taken[i].completed_at, config.shots[i]);
    EXPECT_GT(taken[i].completed_at, config.shots[i] - pc::FromMilliseconds(15));
  }
}

// A tap attached by the front end at a frame sees the frames (with pixels, headless) and the
// sound from then on, and nothing after it detaches itself.
TEST(Assembly, ATapSeesTheRunFromAttachToDetach) {
  class Watch : public host::Tap {
   public:
    bool wants_pictures() const override { return true; }
    bool wants_sound() const override { return true; }
    void Poll(host::RunControl& run) override {
      if (++polls > 10) run.Detach(*this);
    }
    void OnFrame(const pc::Frame& frame) override { pictures += !frame.pixels.empty(); }
    void OnSound(std::span<const std::int16_t> stereo, std::int64_t first, pc::Ticks) override {
      if (samples == 0) first_sample = first;
      samples += stereo.size() / 2;
    }
    int polls = 0, pictures = 0;
    std::int64_t first_sample = -1;
    std::size_t samples = 0;
  } watch;
  test_support::TempFolder drive;
  AssemblyConfig config = Config(drive);
  config.until = pc::FromSeconds(2);
  Assembly pc(config);
  CountingFrontEnd front_end;
  front_end.at_frame = [&](host::RunControl& run, const pc::Frame&) {
    if (front_end.frames == 70) run.Attach(watch);
  };
  pc.Run(front_end);
  EXPECT_EQ(watch.polls, 11);
  EXPECT_EQ(watch.pictures, 10);
  EXPECT_GT(watch.first_sample, 0);  // it came in mid-stream
  // Ten frames' worth of sound, give or take the player's 5 ms slices.
  EXPECT_NEAR(static_cast<double>(watch.samples), 10 * 48'000 * 1796.0 / 125875.0, 48 * 10);
}

// A key going down during the closing screen ends it; a power-off asked then keeps the program's
// exit code.
TEST(Assembly, AKeyOrAPowerOffEndsTheClosingScreenAndTheExitCodeStands) {
  for (const bool by_key : {true, false}) {
    SCOPED_TRACE(by_key);
    test_support::TempFolder drive;
    AssemblyConfig config = Config(drive);
    config.keys = {{pc::FromSeconds(1.5), host::KeyEvent::Kind::kPress, 0x01}};
    config.closing_screen = host::kClosingScreen;
    Assembly pc(config);
    CountingFrontEnd front_end;
    front_end.at_frame = [&](host::RunControl& run, const pc::Frame&) {
      if (front_end.program_end_at < 0 ||
          run.now() < front_end.program_end_at + pc::FromSeconds(0.5))
        return;
      if (by_key)
        run.QueueKey(host::KeyCodes(0x39, false, false));
      else
        run.PowerOff(3, "asked");
    };
    const host::RunResult result = pc.Run(front_end);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_NEAR(pc::ToSeconds(result.stopped_at - result.ended_at), 0.5, 0.02);
  }
}

}  // namespace
