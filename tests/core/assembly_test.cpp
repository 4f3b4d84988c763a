// The one assembly of the PC: what it refuses to build, and the order of a run as a front end
// sees it (audio before the program, frames in time order, AfterExit only after a real end).

#include "host/core/assembly.h"

#include <gtest/gtest.h>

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

// Counts what the assembly hands it.
class Recorder : public host::FrontEnd, public demovt::AudioSink {
 public:
  void OnFrame(pc::Machine& machine, const pc::Frame& frame) override {
    EXPECT_GE(frame.completed_at, last_frame_at);
    last_frame_at = frame.completed_at;
    ++frames;
    now_at_frames = machine.now();
  }
  demovt::AudioSink* audio() override {
    ++audio_asked;
    return this;
  }
  void AfterExit(pc::Machine& machine) override { after_exit_at = machine.now(); }

  int rate_hz() const override { return 48'000; }
  void Write(std::span<const std::int16_t> stereo) override { samples += stereo.size(); }

  int frames = 0;
  int audio_asked = 0;
  pc::Ticks last_frame_at = 0;
  pc::Ticks now_at_frames = 0;
  pc::Ticks after_exit_at = -1;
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

// Esc at 2 s from the key script; the clock then runs on to hold_until with the screen as left.
TEST(Assembly, RunsTheIntroWithTheFrontEndsAudioAndKeysThenHoldsTheScreen) {
  test_support::TempFolder drive;
  AssemblyConfig config = Config(drive);
  config.keys = {{pc::FromSeconds(2), host::KeyEvent::Kind::kPress, 0x01}};
  config.hold_until = pc::FromSeconds(3);
  Assembly pc(config);
  Recorder front_end;
  const host::RunResult result = pc.Run(front_end);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_FALSE(result.powered_off);
  EXPECT_GT(result.ended_at, pc::FromSeconds(2));
  EXPECT_LT(result.ended_at, pc::FromSeconds(2.2));
  EXPECT_EQ(front_end.audio_asked, 1);
  ASSERT_NE(pc.player(), nullptr);
  EXPECT_EQ(static_cast<std::int64_t>(front_end.samples), 2 * pc.player()->frames_rendered());
  EXPECT_GT(front_end.samples, 2u * 48'000 * 2);  // two seconds of stereo at least
  EXPECT_GE(front_end.after_exit_at, result.ended_at);
  EXPECT_GT(pc.machine().now(), pc::FromSeconds(3));
  EXPECT_GT(front_end.frames, 2 * 70);
  EXPECT_THROW(pc.Run(front_end), std::logic_error);  // a program is run once
}

TEST(Assembly, TheTimeLimitPowersOffWithoutAfterExit) {
  test_support::TempFolder drive;
  AssemblyConfig config = Config(drive);
  config.until = pc::FromSeconds(1.5);
  Assembly pc(config);
  Recorder front_end;
  const host::RunResult result = pc.Run(front_end);
  EXPECT_EQ(result.exit_code, host::kExitTimeLimit);
  EXPECT_TRUE(result.powered_off);
  EXPECT_EQ(result.power_off_reason, "time limit");
  EXPECT_EQ(result.ended_at, pc::FromSeconds(1.5));
  EXPECT_EQ(front_end.after_exit_at, -1);
}

TEST(Assembly, WithoutThePlayerTheFrontEndIsNotAskedForAudio) {
  test_support::TempFolder drive;
  AssemblyConfig config = Config(drive);
  config.music.source = MusicChoice::Source::kNone;
  Assembly pc(config);
  Recorder front_end;
  EXPECT_EQ(pc.Run(front_end).exit_code, 1);  // the intro's "install the player first"
  EXPECT_EQ(front_end.audio_asked, 0);
  EXPECT_EQ(pc.player(), nullptr);
}

}  // namespace
