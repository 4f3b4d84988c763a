// The encoder on small synthetic pictures and sound, its files read back with libavformat.

#include "host/record/encoder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/output/output_file.h"
#include "tests/support/decoded.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using host::record::Encoder;
using host::record::EncoderConfig;
using host::record::kVgaFrameTicks;

constexpr int kWidth = 64, kHeight = 48;
constexpr double kFrameSeconds = 1796.0 / 125875.0;

// A picture of one colour, distinct per index, with a bar whose place moves with it.
std::vector<std::uint32_t> Picture(int index) {
  std::vector<std::uint32_t> p(kWidth * kHeight,
                               static_cast<std::uint32_t>(index * 0x0b1d27 + 0x203040) & 0xffffff);
  for (int x = 0; x < kWidth; ++x) p[(index % kHeight) * kWidth + x] = 0xffffff;
  return p;
}

// A 440 Hz tone whose loudness changes with time, so that an offset would show.
std::vector<std::int16_t> Tone(int frames) {
  std::vector<std::int16_t> s;
  for (int i = 0; i < frames; ++i) {
    const double t = i / 48000.0;
    s.push_back(static_cast<std::int16_t>(9000 * std::sin(2 * M_PI * 440 * t) * (1 + t)));
    s.push_back(static_cast<std::int16_t>(7000 * std::sin(2 * M_PI * 660 * t)));
  }
  return s;
}

class EncoderTest : public ::testing::Test {
 protected:
  EncoderConfig Config(const std::string& name, bool lossless = false, int fps = 0) {
    EncoderConfig c;
    c.path = (dir_ / name).string();
    c.width = kWidth;
    c.height = kHeight;
    c.lossless = lossless;
    c.fps = fps;
    return c;
  }

  test_support::TempFolder folder_;
  const fs::path& dir_ = folder_.path();
};

struct FormatCase {
  const char* file;
  bool lossless;
  const char* container;  // as the demuxer names it
  const char* video;      // the decoder's name
  const char* audio;
  int audio_frame;  // samples
};

void PrintTo(const FormatCase& f, std::ostream* out) {
  *out << f.file;
}

class EveryFormat : public EncoderTest, public ::testing::WithParamInterface<FormatCase> {};

// 35 frames of the VGA and half a second of sound: all frames come back, at the VGA's times,
// and the sound lasts as long as the picture, within one audio frame.
TEST_P(EveryFormat, AllFramesAtTheVgaRateAndSoundAsLong) {
  const FormatCase& f = GetParam();
  const EncoderConfig config = Config(f.file, f.lossless);
  constexpr int kFrames = 35;
  {
    Encoder encoder(config);
    const auto tone = Tone(24000);
    for (int k = 0; k < kFrames; ++k) {
      encoder.AddVideo(Picture(k), k * kVgaFrameTicks);
      // The sound arrives in uneven slices between the frames.
      const std::size_t from = std::min<std::size_t>(tone.size(), k * 1370 * 2);
      const std::size_t to = std::min<std::size_t>(tone.size(), (k + 1) * 1370 * 2);
      encoder.AddAudio({tone.data() + from, to - from});
    }
    encoder.Finish(kFrames * kVgaFrameTicks);
    EXPECT_EQ(encoder.video_frames(), kFrames);
  }
  const auto d = record_test::Decode(config.path);
  EXPECT_NE(d.container.find(f.container), std::string::npos) << d.container;
  EXPECT_EQ(d.video_codec, f.video);
  EXPECT_EQ(d.audio_codec, f.audio);
  EXPECT_EQ(d.width, kWidth);
  EXPECT_EQ(d.height, kHeight);
  ASSERT_EQ(d.frame_times.size(), std::size_t{kFrames});
  // Matroska keeps milliseconds.
  for (int k = 0; k < kFrames; ++k)
    EXPECT_NEAR(d.frame_times[k] - d.frame_times[0], k * kFrameSeconds, 0.0006) << "frame " << k;
  // Opus's priming makes WebM start both streams a few milliseconds late.
  const double video_end = d.frame_times[0] + kFrames * kFrameSeconds;
  EXPECT_NEAR(d.last_frame_end_s, video_end, 0.0011);
  const double audio_end = d.audio_start_s + d.audio.size() / 2 / 48000.0;
  EXPECT_NEAR(audio_end, video_end, f.audio_frame / 48000.0);
  EXPECT_NEAR(d.duration_s, video_end, f.audio_frame / 48000.0);
}

INSTANTIATE_TEST_SUITE_P(
    Encoder, EveryFormat,
    ::testing::Values(FormatCase{"a.mp4", false, "mp4", "h264", "aac", 1024},
                      FormatCase{"a.mkv", false, "matroska", "h264", "flac", 4608},
                      FormatCase{"lossless.mkv", true, "matroska", "ffv1", "flac", 4608},
                      FormatCase{"a.webm", false, "matroska", "vp9", "opus", 960}),
    [](const ::testing::TestParamInfo<FormatCase>& param) {
      std::string name = param.param.file;
      for (char& c : name) c = c == '.' ? '_' : c;
      return name;
    });

// FFV1 and FLAC give back exactly what was given: every pixel, every sample.
TEST_F(EncoderTest, LosslessGivesBackEveryPixelAndSample) {
  const EncoderConfig config = Config("exact.mkv", true);
  const auto tone = Tone(10000);
  {
    Encoder encoder(config);
    for (int k = 0; k < 12; ++k) encoder.AddVideo(Picture(k), k * kVgaFrameTicks);
    encoder.AddAudio(tone);
    encoder.Finish(12 * kVgaFrameTicks);
  }
  const auto d = record_test::Decode(config.path, true);
  ASSERT_EQ(d.pictures.size(), 12u);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(d.pictures[k], Picture(k)) << "frame " << k;
  // 12 frames are 8,216 samples: the tone is cut there.
  const auto expected = static_cast<std::size_t>(pc::CountAt(12 * kVgaFrameTicks, 48000));
  ASSERT_EQ(d.audio.size(), expected * 2);
  EXPECT_TRUE(std::equal(d.audio.begin(), d.audio.end(), tone.begin()));
  EXPECT_EQ(d.audio_start_s, 0);
}

// Sound that ends before the picture is filled with silence to its end.
TEST_F(EncoderTest, ShortSoundIsFilledWithSilence) {
  const EncoderConfig config = Config("short.mkv", true);
  const auto tone = Tone(1000);
  {
    Encoder encoder(config);
    for (int k = 0; k < 10; ++k) encoder.AddVideo(Picture(k), k * kVgaFrameTicks);
    encoder.AddAudio(tone);
    encoder.Finish(10 * kVgaFrameTicks);
  }
  const auto d = record_test::Decode(config.path);
  ASSERT_EQ(d.audio.size(), static_cast<std::size_t>(pc::CountAt(10 * kVgaFrameTicks, 48000)) * 2);
  EXPECT_TRUE(std::equal(tone.begin(), tone.end(), d.audio.begin()));
  EXPECT_TRUE(
      std::all_of(d.audio.begin() + tone.size(), d.audio.end(), [](auto s) { return s == 0; }));
}

// At a fixed rate, frame n is the last picture given at or before n / rate: at 60 a second
// some VGA frames are left out, at 100 some are shown twice.
TEST_F(EncoderTest, AFixedRatePicksPicturesByTheirTimes) {
  for (const int fps : {60, 100}) {
    const EncoderConfig config = Config("fixed" + std::to_string(fps) + ".mkv", true, fps);
    constexpr int kPictures = 40;
    const pc::Ticks end = kPictures * kVgaFrameTicks;
    {
      Encoder encoder(config);
      for (int k = 0; k < kPictures; ++k) encoder.AddVideo(Picture(k), k * kVgaFrameTicks);
      encoder.Finish(end);
    }
    const auto d = record_test::Decode(config.path, true);
    std::size_t slots = 0;
    while (pc::TimeOf(static_cast<std::int64_t>(slots), fps) < end) ++slots;
    ASSERT_EQ(d.pictures.size(), slots) << fps;
    for (std::size_t n = 0; n < slots; ++n) {
      const int shown =
          static_cast<int>(pc::TimeOf(static_cast<std::int64_t>(n), fps) / kVgaFrameTicks);
      EXPECT_EQ(d.pictures[n], Picture(shown)) << fps << " a second, frame " << n;
      EXPECT_NEAR(d.frame_times[n], static_cast<double>(n) / fps, 0.0006);
    }
  }
}

// Pictures off the VGA's grid (a mode set restarts the frame) keep a frame each, in order.
TEST_F(EncoderTest, PicturesOffTheGridKeepAFrameEach) {
  const EncoderConfig config = Config("grid.mkv", true);
  const std::vector<pc::Ticks> times = {0, kVgaFrameTicks, kVgaFrameTicks * 6 / 5,
                                        kVgaFrameTicks * 19 / 10, 4 * kVgaFrameTicks + 7};
  {
    Encoder encoder(config);
    for (std::size_t k = 0; k < times.size(); ++k)
      encoder.AddVideo(Picture(static_cast<int>(k)), times[k]);
    encoder.Finish(6 * kVgaFrameTicks);
  }
  const auto d = record_test::Decode(config.path, true);
  ASSERT_EQ(d.pictures.size(), times.size());
  // The frame of the grid at or after each time; 1.9 finds 2 taken and moves on to 3.
  const int slot[] = {0, 1, 2, 3, 5};
  for (std::size_t k = 0; k < times.size(); ++k) {
    EXPECT_EQ(d.pictures[k], Picture(static_cast<int>(k)));
    EXPECT_NEAR(d.frame_times[k], slot[k] * kFrameSeconds, 0.0006) << k;
  }
}

TEST_F(EncoderTest, WhatCannotBeRecordedIsSaidAndLeavesNoFile) {
  const struct {
    std::string file;
    bool lossless;
    int width;
    const char* says;
  } cases[] = {
      {"a.avi", false, kWidth, "a recording is .mp4, .mkv or .webm"},
      {"a.mp4", true, kWidth, "a lossless recording (FFV1 and FLAC) is .mkv"},
      {"a.mkv", false, 63, "must be even"},
      {"missing/a.mkv", false, kWidth, "No such file or directory"},
  };
  for (const auto& c : cases) {
    EncoderConfig config = Config(c.file, c.lossless);
    config.width = c.width;
    try {
      Encoder encoder(config);
      ADD_FAILURE() << c.file << " was accepted";
    } catch (const host::OutputError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(config.path), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(config.path)) << c.file;
  }
}

// A full disk is told as one line, whichever write meets it.
TEST_F(EncoderTest, AFullDiskIsTold) {
  for (const char* name : {"full.mkv", "full.mp4"}) {
    EncoderConfig config = Config(name);
    fs::create_symlink("/dev/full", config.path);
    try {
      Encoder encoder(config);
      for (int k = 0; k < 100; ++k) encoder.AddVideo(Picture(k), k * kVgaFrameTicks);
      encoder.Finish(100 * kVgaFrameTicks);
      ADD_FAILURE() << name << ": no failure";
    } catch (const host::OutputError& e) {
      EXPECT_EQ(std::string(e.what()), "cannot write " + config.path + ": No space left on device");
    }
  }
}

TEST_F(EncoderTest, ARecordingNotFinishedLeavesNoFile) {
  const EncoderConfig config = Config("dropped.mp4");
  {
    Encoder encoder(config);
    encoder.AddVideo(Picture(0), 0);
  }
  EXPECT_FALSE(fs::exists(config.path));
}

}  // namespace
