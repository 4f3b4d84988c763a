// The real binary recording headless: its files read back with libavformat, against the same
// run's --shot frames and --wav samples.

#include <elf.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/decoded.h"
#include "tests/support/program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using record_test::Decode;
using record_test::Decoded;

constexpr double kFrame = 1796.0 / 125875.0;  // seconds: the VGA's frame
constexpr int kRate = 48000;

using e2e::ReadFile;
using e2e::Result;

class Recording : public ::testing::Test {
 protected:
  // Runs the binary headless; `sigterm_at` sends it SIGTERM once its virtual clock has passed
  // that many seconds.
  Result Run(std::vector<std::string> args, double sigterm_at = 0) {
    args.insert(args.begin(), "--headless");
    std::optional<e2e::WavClock> clock;
    if (sigterm_at > 0) {
      clock.emplace(dir_ / "clock.wav");
      for (const std::string& a : clock->Args()) args.push_back(a);
    }
    const pid_t pid = e2e::StartProgram(RUVADORU_BINARY, args, dir_ / "out", dir_ / "err");
    if (clock) {
      EXPECT_TRUE(clock->ReachedSecond(sigterm_at)) << "the run never got there";
      kill(pid, SIGTERM);
      EXPECT_TRUE(clock->Drain());
    }
    const int code = e2e::WaitForExit(pid);
    return {code, ReadFile(dir_ / "out"), ReadFile(dir_ / "err")};
  }
  std::string File(const std::string& name) const { return (dir_ / name).string(); }

  test_support::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
};

// The frame of the VGA's grid that a decoded time stands for (Matroska keeps milliseconds).
long FrameAt(double seconds) {
  return std::lround(seconds / kFrame);
}

// Every frame of the VGA is one video frame: one frame time after the other, a frame time
// skipped only where a mode set dropped the frame under way; the video starts at power-on
// (the first frame is complete at 0.9 of a frame time) and ends with the run.
void ExpectEveryFrame(const Decoded& d, double run_end_s, int mode_sets) {
  ASSERT_FALSE(d.frame_times.empty());
  EXPECT_EQ(FrameAt(d.frame_times[0]), 1);
  int skipped = 0;
  for (std::size_t i = 1; i < d.frame_times.size(); ++i) {
    const long step = FrameAt(d.frame_times[i]) - FrameAt(d.frame_times[i - 1]);
    EXPECT_TRUE(step == 1 || step == 2) << "frame " << i << ": " << step;
    skipped += step == 2;
  }
  EXPECT_LE(skipped, mode_sets);
  EXPECT_EQ(static_cast<long>(d.frame_times.size()),
            FrameAt(d.frame_times.back()) - skipped);  // none doubled, none lost
  EXPECT_GE(d.last_frame_end_s, run_end_s - 0.0005);
  // The last frame, complete by the end, is shown from the next frame time on.
  EXPECT_LE(d.last_frame_end_s, run_end_s + 2 * kFrame + 0.0005);
}

// With --record-lossless, the sharp look and the VGA's own 640x400, each frame of mode 13h is
// the --shot frame of its virtual time, and the sound is the --wav file's, sample for sample.
TEST_F(Recording, LosslessFramesAreTheShotsAndItsSoundIsTheWav) {
  const Result r = Run({"--until", "3.5", "--record", File("exact.mkv"), "--record-lossless",
                        "--record-size", "640x400", "--look", "sharp", "--wav", File("a.wav")});
  ASSERT_EQ(r.exit_code, 124) << r.err;
  const Decoded d = Decode(File("exact.mkv"), true);
  EXPECT_EQ(d.video_codec, "ffv1");
  EXPECT_EQ(d.audio_codec, "flac");
  ExpectEveryFrame(d, 3.5, 1);

  const Decoded wav = Decode(File("a.wav"));
  ASSERT_EQ(wav.audio_rate_hz, kRate);
  // The sound ends with the last frame; the WAV ends where the power went.
  const std::size_t video_samples =
      static_cast<std::size_t>(std::lround(d.last_frame_end_s * kRate));
  EXPECT_NEAR(static_cast<double>(d.audio.size() / 2), static_cast<double>(video_samples),
              0.0005 * kRate);
  const std::size_t common = std::min(d.audio.size(), wav.audio.size());
  EXPECT_GT(common, 2u * 3 * kRate);
  EXPECT_TRUE(
      std::equal(d.audio.begin(), d.audio.begin() + static_cast<long>(common), wav.audio.begin()));

  // Frames in mode 13h: the picture, the bars, and three in a row where the lamps flash.
  std::vector<std::size_t> picked;
  for (std::size_t i = 0; i < d.frame_times.size(); ++i) {
    const double t = d.frame_times[i];
    if ((t > 1.0 && t < 1.05) || (t > 2.0 && t < 2.045) || (t > 3.2 && t < 3.22))
      picked.push_back(i);
  }
  ASSERT_GE(picked.size(), 6u);
  std::vector<std::string> shots;
  for (std::size_t k = 0; k < picked.size(); ++k) {
    // Just past the start of the frame's time: the last frame completed then.
    char at[64];
    std::snprintf(at, sizeof at, "%.9f:%s", FrameAt(d.frame_times[picked[k]]) * kFrame + 1e-6,
                  File("shot" + std::to_string(k) + ".png").c_str());
    shots.insert(shots.end(), {"--shot", at});
  }
  shots.insert(shots.end(), {"--until", "3.5"});
  ASSERT_EQ(Run(shots).exit_code, 124);
  for (std::size_t k = 0; k < picked.size(); ++k) {
    const Decoded shot = Decode(File("shot" + std::to_string(k) + ".png"), true);
    ASSERT_EQ(shot.pictures.size(), 1u);
    ASSERT_EQ(shot.width, 640);
    EXPECT_TRUE(shot.pictures[0] == d.pictures[picked[k]])
        << "frame " << picked[k] << " at " << d.frame_times[picked[k]] << " s";
  }
}

// With the border, a recording shows the frame as a window of its size does (--shot-look): the
// border's black pillars at the sides of a 4:3 video, the picture between them.
TEST_F(Recording, WithTheBorderAFrameIsWhereTheWindowShowsIt) {
  const Result r =
      Run({"--border", "--keys", "esc@4", "--record", File("border.mkv"), "--record-lossless",
           "--record-size", "640x480", "--look", "sharp", "--shot-look", "3:" + File("look.png")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const Decoded d = Decode(File("border.mkv"), true);
  const Decoded look = Decode(File("look.png"), true);
  ASSERT_EQ(d.width, 640);
  ASSERT_EQ(look.width, 640);
  ASSERT_EQ(look.height, 480);
  std::size_t at = 0;  // the last frame that began by 3 s
  while (at + 1 < d.frame_times.size() && d.frame_times[at + 1] <= 3.0 + 1e-6) ++at;
  EXPECT_TRUE(d.pictures[at] == look.pictures[0]) << "frame at " << d.frame_times[at] << " s";
  // The pillars: black columns at both sides, the picture's colours from column 3 to 636.
  auto column_is_black = [&](int x) {
    for (int y = 0; y < 480; ++y)
      if (d.pictures[at][static_cast<std::size_t>(y) * 640 + x] != 0) return false;
    return true;
  };
  for (const int x : {0, 1, 2, 637, 638, 639}) EXPECT_TRUE(column_is_black(x)) << x;
  for (const int x : {3, 320, 636}) EXPECT_FALSE(column_is_black(x)) << x;
}

// Normalised correlation of two stretches of sound, left channel.
double Correlation(const std::vector<std::int16_t>& a, const std::vector<std::int16_t>& b,
                   std::size_t from, std::size_t count) {
  double ab = 0, aa = 0, bb = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    ab += double(a[2 * i]) * b[2 * i];
    aa += double(a[2 * i]) * a[2 * i];
    bb += double(b[2 * i]) * b[2 * i];
  }
  return ab / std::sqrt(aa * bb);
}

// The first sample of the music: the first loud one.
std::size_t Onset(const std::vector<std::int16_t>& s) {
  for (std::size_t i = 0; i < s.size(); ++i)
    if (std::abs(s[i]) > 2000) return i / 2;
  return s.size();
}

// A lamp: a pure primary (palette entries 1-3), lit or not.
bool IsLamp(std::uint32_t c) {
  const int zeros = ((c >> 16 & 0xff) == 0) + ((c >> 8 & 0xff) == 0) + ((c & 0xff) == 0);
  return zeros >= 2 && c != 0;
}

// The mean brightness of the pixels a mask marks.
double LevelOf(const std::vector<std::uint32_t>& picture, const std::vector<bool>& mask) {
  double sum = 0;
  int count = 0;
  for (std::size_t i = 0; i < picture.size(); ++i) {
    if (!mask[i]) continue;
    sum += (picture[i] >> 16 & 0xff) + (picture[i] >> 8 & 0xff) + (picture[i] & 0xff);
    ++count;
  }
  return sum / count;
}

std::string ShotAt(double seconds, const std::string& file) {
  char arg[512];
  std::snprintf(arg, sizeof arg, "%.9f:%s", seconds, file.c_str());
  return arg;
}

// H.264 and AAC: the lamps flash on the frame where the headless frames have them flash, the
// first drum hit sounds within a frame of the WAV's, and the sound follows the WAV's.
TEST_F(Recording, H264FlashesAndDrumHitsWhereTheHeadlessRunHasThem) {
  ASSERT_EQ(Run({"--until", "2", "--record", File("a.mp4"), "--record-size", "640x400", "--look",
                 "sharp", "--wav", File("a.wav"), "--shot", "1.5:" + File("picture.png")})
                .exit_code,
            124);
  const Decoded picture = Decode(File("picture.png"), true);
  ASSERT_EQ(picture.pictures.size(), 1u);
  std::vector<bool> lamps;
  for (std::uint32_t c : picture.pictures[0]) lamps.push_back(IsLamp(c));
  ASSERT_GT(std::count(lamps.begin(), lamps.end(), true), 1000);

  std::vector<double> lamp_levels;
  const Decoded lossy = Decode(File("a.mp4"), false,
                               [&](const auto& p) { lamp_levels.push_back(LevelOf(p, lamps)); });
  EXPECT_EQ(lossy.video_codec, "h264");
  EXPECT_EQ(lossy.audio_codec, "aac");
  ExpectEveryFrame(lossy, 2, 1);

  // The lamps light up for a few frames at each drum hit.
  std::vector<std::size_t> flashes;
  for (std::size_t i = 1; i < lamp_levels.size(); ++i)
    if (lossy.frame_times[i] > 0.7 && lamp_levels[i] > lamp_levels[i - 1] + 20)
      flashes.push_back(i);
  ASSERT_GE(flashes.size(), 3u);
  const double flash_at = FrameAt(lossy.frame_times[flashes[0]]) * kFrame;
  ASSERT_EQ(Run({"--until", "2", "--shot", ShotAt(flash_at + 1e-6, File("on.png")), "--shot",
                 ShotAt(flash_at - kFrame + 1e-6, File("off.png"))})
                .exit_code,
            124);
  const double on = LevelOf(Decode(File("on.png"), true).pictures.at(0), lamps);
  const double off = LevelOf(Decode(File("off.png"), true).pictures.at(0), lamps);
  EXPECT_NEAR(on, lamp_levels[flashes[0]], 8) << "at " << flash_at << " s";
  EXPECT_NEAR(off, lamp_levels[flashes[0] - 1], 8);
  EXPECT_GT(on, off + 20);

  const Decoded wav = Decode(File("a.wav"));
  const double wav_onset = Onset(wav.audio) / double(kRate);
  const double lossy_onset = lossy.audio_start_s + Onset(lossy.audio) / double(kRate);
  EXPECT_LT(wav_onset, 1.0);
  EXPECT_NEAR(lossy_onset, wav_onset, kFrame);
  const auto start = static_cast<std::size_t>(wav_onset * kRate);
  EXPECT_GT(Correlation(lossy.audio, wav.audio, start, kRate / 2), 0.95);
}

// SIGTERM powers the machine off; the recording is finished as at any other end and decodes to
// its last frame, with its sound as long.
TEST_F(Recording, SigtermLeavesAFileThatDecodesToItsEnd) {
  const Result r = Run({"--until", "1000", "--record", File("cut.mp4")}, 1);
  EXPECT_EQ(r.exit_code, 128 + SIGTERM) << r.err;
  EXPECT_NE(r.err.find("SIGTERM"), std::string::npos) << r.err;
  const Decoded d = Decode(File("cut.mp4"));
  EXPECT_EQ(d.width, 1440);
  EXPECT_EQ(d.height, 1080);
  ASSERT_GT(d.frame_times.size(), 5u);  // however busy the machine
  ExpectEveryFrame(d, d.last_frame_end_s, 1);
  const double audio_end = d.audio_start_s + d.audio.size() / 2 / double(kRate);
  EXPECT_NEAR(audio_end, d.last_frame_end_s, 1024.0 / kRate);
  EXPECT_NEAR(d.duration_s, d.last_frame_end_s, 1024.0 / kRate);
}

// At 8K each picture is larger than the encoder's whole queue holds: they go one at a time, and
// the recording has every frame at its size.
TEST_F(Recording, An8KRecordingHasEveryFrame) {
  const Result r =
      Run({"--until", "0.4", "--record-size", "7680x4320", "--record", File("8k.mp4")});
  EXPECT_EQ(r.exit_code, 124) << r.err;  // --until ended it
  const Decoded d = Decode(File("8k.mp4"));
  EXPECT_EQ(d.width, 7680);
  EXPECT_EQ(d.height, 4320);
  ExpectEveryFrame(d, 0.4, 1);
}

TEST_F(Recording, WhatCannotBeWrittenIsToldAndLeavesNoFile) {
  fs::create_symlink("/dev/full", dir_ / "full.mp4");
  const struct {
    std::vector<std::string> args;
    int exit_code;
    std::string says;
  } cases[] = {
      {{"--until", "1", "--record", File("missing/a.mp4")},
       73,
       "ruvadoru: cannot write " + File("missing/a.mp4") + ": No such file or directory\n"},
      {{"--until", "2", "--record", File("full.mp4")},
       73,
       "ruvadoru: cannot write " + File("full.mp4") + ": No space left on device\n"},
      {{"--record", File("a.mp4")}, 64, "never ends without --until"},
      {{"--until", "1", "--record", File("a.avi")}, 64, "a recording is .mp4, .mkv or .webm"},
  };
  for (const auto& c : cases) {
    const Result r = Run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args.back();
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  }
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"err", "full.mp4", "out"}));
}

// The module's bytes with its GNU build id changed: the same code from another build.
std::string WithAnotherBuildId(std::string module) {
  const std::string note("\x04\0\0\0\x14\0\0\0\x03\0\0\0GNU\0", 16);
  const std::size_t at = module.find(note);
  if (at == std::string::npos) return "";
  module[at + note.size()] ^= 0x5a;
  return module;
}

// The module's bytes with its first program header's segment placed where its end wraps past
// 2^64 to a small number.
std::string WithAWrappingSegment(std::string module) {
  Elf64_Ehdr header;
  std::memcpy(&header, module.data(), sizeof header);
  Elf64_Phdr segment;
  std::memcpy(&segment, module.data() + header.e_phoff, sizeof segment);
  segment.p_offset = ~std::uint64_t{0} - 0xfff;
  segment.p_filesz = 0x2000;
  std::memcpy(module.data() + header.e_phoff, &segment, sizeof segment);
  return module;
}

// A program without its encoder module, or beside a damaged one, still runs; a recording says in
// one line why it cannot be made (73), where a module cut short died inside dlopen (SIGBUS) and
// another build's aborted the program. The module is checked before it is loaded.
TEST_F(Recording, WithoutAGoodEncoderModuleARecordingIsToldAndTheRestRuns) {
  const fs::path alone = dir_ / "alone";
  fs::create_directory(alone);
  const std::string program = (alone / "ruvadoru").string();
  fs::copy_file(RUVADORU_BINARY, program);
  const std::string drive =
      (fs::path(RUVADORU_BINARY).parent_path() / ".." / "data" / "drive").string();
  const fs::path beside = alone / "ruvadoru-encoder.so";
  const std::string module =
      ReadFile(fs::path(RUVADORU_BINARY).parent_path() / "ruvadoru-encoder.so");
  ASSERT_FALSE(module.empty());
  ASSERT_FALSE(WithAnotherBuildId(module).empty()) << "the module has no build id";
  const struct {
    const char* what;
    std::optional<std::string> bytes;  // nullopt: no module at all
    std::string says;
  } cases[] = {
      {"none", std::nullopt, "no ruvadoru-encoder.so beside "},
      {"cut short", module.substr(0, module.size() / 2),
       beside.string() + " is cut short: " + std::to_string(module.size() / 2) + " of its "},
      {"another build", WithAnotherBuildId(module),
       beside.string() + " is not the one this program was built with (build id "},
      {"a segment past the end", WithAWrappingSegment(module),
       beside.string() + " is cut short: " + std::to_string(module.size()) + " of its "},
      {"empty", "", beside.string() + " is not a shared object for this machine"},
      {"not ELF", "#!/bin/sh\n", beside.string() + " is not a shared object for this machine"},
  };
  for (const auto& c : cases) {
    fs::remove(beside);
    if (c.bytes) std::ofstream(beside, std::ios::binary) << *c.bytes;
    const pid_t pid = e2e::StartProgram(
        program.c_str(),
        {"--headless", "--drive", drive, "--until", "1", "--record", File("a.mp4")}, dir_ / "out",
        dir_ / "err");
    EXPECT_EQ(e2e::WaitForExit(pid), 73) << c.what;
    const std::string err = ReadFile(dir_ / "err");
    EXPECT_EQ(err.rfind("ruvadoru: cannot write " + File("a.mp4") +
                            ": the video encoder cannot be loaded: ",
                        0),
              0u)
        << c.what << ": " << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << c.what << ": " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.what << ": " << err;
    EXPECT_FALSE(fs::exists(dir_ / "a.mp4")) << c.what;
  }
  fs::remove(beside);
  const pid_t shot = e2e::StartProgram(
      program.c_str(),
      {"--headless", "--drive", drive, "--until", "1", "--shot", "0.5:" + File("a.png")},
      dir_ / "out", dir_ / "err");
  EXPECT_EQ(e2e::WaitForExit(shot), 124) << ReadFile(dir_ / "err");  // --until ended it
  EXPECT_TRUE(fs::exists(dir_ / "a.png"));
}

}  // namespace
