#include "host/cli/options.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using Kind = KeyEvent::Kind;

TEST(Options, KeyScriptsPressReleaseAndBreak) {
  std::string error;
  const auto keys = ParseKeys("esc@3.5,Enter+@1,enter-@2,ctrl-break@4,a@0", error);
  ASSERT_TRUE(keys) << error;
  const std::vector<KeyEvent> want = {
      {pc::FromSeconds(0), Kind::kPress, 0x1e},
      {pc::FromSeconds(0) + kKeyHold, Kind::kRelease, 0x1e},
      {pc::FromSeconds(1), Kind::kPress, 0x1c},
      {pc::FromSeconds(2), Kind::kRelease, 0x1c},
      {pc::FromSeconds(3.5), Kind::kPress, 0x01},
      {pc::FromSeconds(3.5) + kKeyHold, Kind::kRelease, 0x01},
      {pc::FromSeconds(4), Kind::kBreak, 0},
  };
  EXPECT_EQ(*keys, want);
}

TEST(Options, ScanCodesOfTheKeyboardRows) {
  EXPECT_EQ(ScanCodeOf("1"), 0x02);
  EXPECT_EQ(ScanCodeOf("0"), 0x0b);
  EXPECT_EQ(ScanCodeOf("q"), 0x10);
  EXPECT_EQ(ScanCodeOf("l"), 0x26);
  EXPECT_EQ(ScanCodeOf("m"), 0x32);
  EXPECT_EQ(ScanCodeOf("space"), 0x39);
  EXPECT_FALSE(ScanCodeOf("§"));
}

TEST(Options, AllOptionsParse) {
  std::string error;
  const auto o = ParseOptions(
      {"--keys",          "esc@2",   "--shot",       "2.5:b.png", "--shot",      "1:a.png",
       "--drive",         ".",       "--until",      "10",        "--music",     "x.xm",
       "--wav",           "o.wav",   "--border",     "--scale",   "3",           "--fullscreen",
       "--integer-scale", "--sharp", "--timing-log", "t.log",     "--shot-look", "3:c.png"},
      error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->border && o->fullscreen && o->integer_scale && o->look == Look::kSharp);
  EXPECT_EQ(o->keys.size(), 2u);
  ASSERT_EQ(o->shots.size(), 3u);
  EXPECT_EQ(o->shots[0], (Shot{pc::FromSeconds(1), "a.png"}));  // in time order
  EXPECT_EQ(o->shots[2], (Shot{pc::FromSeconds(3), "c.png", true}));
  EXPECT_EQ(o->drive, ".");
  EXPECT_EQ(o->until, pc::FromSeconds(10));
  EXPECT_EQ(o->music, "x.xm");
  EXPECT_EQ(o->wav, "o.wav");
  EXPECT_EQ(o->scale, 3);
  EXPECT_EQ(o->timing_log, "t.log");
  // The options that leave something out, with what still goes with them.
  const auto bare = ParseOptions({"--headless", "--no-player", "--shot", "1:a.png"}, error);
  ASSERT_TRUE(bare) << error;
  EXPECT_TRUE(bare->headless && bare->no_player);
}

// A headless recording ends by a time limit, Esc or Ctrl-Break; in a window, the window ends it.
TEST(Options, Recording) {
  std::string error;
  for (const std::vector<std::string>& args : {
           std::vector<std::string>{"--headless", "--until", "3"},
           {"--headless", "--keys", "esc@4"},
           {"--headless", "--keys", "ctrl-break@4"},
           {},
       }) {
    auto all = args;
    all.insert(all.end(), {"--record", "a.mkv", "--record-lossless", "--record-fps", "60",
                           "--record-size", "640x400"});
    const auto o = ParseOptions(all, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->record, "a.mkv");
    EXPECT_TRUE(o->record_lossless);
    EXPECT_EQ(o->record_fps, 60);
    EXPECT_EQ(o->record_size, (Size{640, 400}));
  }
  EXPECT_EQ(ParseOptions({"--record", "a.mp4"}, error)->record_size, (Size{1440, 1080}));
}

TEST(Options, LookNamesAndItsSynonym) {
  for (const Look look : {Look::kSharp, Look::kSmooth, Look::kCrt}) {
    std::string error;
    const auto o = ParseOptions({"--look", NameOf(look)}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->look, look);
  }
  std::string error;
  EXPECT_EQ(ParseOptions({}, error)->look, Look::kSmooth);
  EXPECT_EQ(ParseOptions({"--look", "crt", "--sharp"}, error)->look, Look::kSharp);
}

TEST(Options, GpuChoices) {
  const struct {
    const char* name;
    Gpu gpu;
  } cases[] = {{"auto", Gpu::kAuto}, {"on", Gpu::kOn}, {"off", Gpu::kOff}};
  for (const auto& c : cases) {
    std::string error;
    const auto o = ParseOptions({"--gpu", c.name}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->gpu, c.gpu) << c.name;
  }
  std::string error;
  EXPECT_EQ(ParseOptions({}, error)->gpu, Gpu::kAuto);
  // Headless has no window to draw in, but auto is what it would be anyway.
  EXPECT_TRUE(ParseOptions({"--headless", "--gpu", "auto"}, error));
}

TEST(Options, ErrorsNameWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"--frobnicate"}, "unknown option '--frobnicate'"},
      {{"--keys"}, "needs a value"},
      {{"--keys", "esc"}, "expected KEY@SECONDS"},
      {{"--keys", "hyper@1"}, "unknown key 'hyper'"},
      {{"--keys", "esc@-1"}, "expected KEY@SECONDS"},
      {{"--shot", "2"}, "expected SECONDS:FILE.png"},
      {{"--shot", "x:a.png"}, "bad time 'x'"},
      {{"--until", "soon"}, "bad time 'soon'"},
      {{"--scale", "0"}, "bad scale '0'"},
      {{"--drive", ""}, "non-empty"},
      {{"--keys", "ctrl-break+@5"}, "bad key 'ctrl-break+@5': Ctrl-Break is a press only"},
      {{"--keys", "esc@1,ctrl-break-@5"}, "Ctrl-Break is a press only, as ctrl-break@SECONDS"},
      // Requests that would come to nothing.
      {{"--no-player", "--music", "x.xm"}, "--music needs the player"},
      {{"--wav", "x.wav", "--no-player"}, "--wav needs the player"},
      {{"--timing-log", "t.log", "--headless"}, "there is none with --headless"},
      {{"--look", "tv"}, "bad look 'tv': expected sharp, smooth or crt"},
      {{"--gpu", "yes"}, "bad choice 'yes' for --gpu: expected auto, on or off"},
      {{"--headless", "--gpu", "on"}, "there is none with --headless"},
      {{"--record", "a.avi"}, "a.avi: a recording is .mp4, .mkv or .webm"},
      {{"--record", "a.mp4", "--record-lossless"}, "a lossless recording (FFV1 and FLAC) is .mkv"},
      {{"--record", "a.mp4", "--record-size", "641x480"}, "bad size '641x480'"},
      {{"--record", "a.mp4", "--record-size", "640"}, "bad size '640'"},
      {{"--record", "a.mp4", "--record-fps", "0"}, "bad rate '0'"},
      {{"--headless", "--record", "a.mp4"}, "never ends without --until"},
      {{"--headless", "--record", "a.mp4", "--keys", "esc-@3,a@2"}, "never ends without --until"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, error)) << c.args[0];
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

// host/cli/options.txt and the parser agree: every documented option is handled, with a value
// exactly when the documentation gives it one.
TEST(Options, EveryDocumentedOptionIsHandled) {
  ASSERT_GT(kOptionDocCount, 0u);
  for (std::size_t i = 0; i < kOptionDocCount; ++i) {
    const OptionDoc& doc = kOptionDocs[i];
    std::string error;
    const auto alone = ParseOptions({doc.name}, error);
    if (doc.takes_value) {
      EXPECT_FALSE(alone) << doc.name;
      EXPECT_NE(error.find("needs a value"), std::string::npos) << doc.name << ": " << error;
      error.clear();
      ParseOptions({doc.name, "1"}, error);
    } else {
      EXPECT_TRUE(alone) << doc.name << ": " << error;
    }
    EXPECT_EQ(error.find("not handled"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace host
