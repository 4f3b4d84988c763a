/*
 * Checks how key scripts and command lines turn into timed events and typed options, and which
 * message a bad one leaves. ParseKeys and ParseOptions both give a result that tests true on
 * success and take a string for the error text, so each success is asserted with that string as
 * the failure message before the result is dereferenced. The --keys option takes the same
 * KEY@SECONDS items that the first test passes to ParseKeys directly.
 */
#include "host/options.h"

#include <gtest/gtest.h>

namespace host {
namespace {

using Kind = KeyEvent::Kind;

TEST(Options, KeyScriptsPressReleaseAndBreak) {
  std::string error;
  // A bare name is a press plus a release kKeyHold later, a trailing + only the press, a trailing
  // - only the release. Enter and enter give the same code, 0x1c.
  const auto keys = ParseKeys("esc@3.5,Enter+@1,enter-@2,ctrl-break@4,a@0", error);
  ASSERT_TRUE(keys) << error;
  // Events come out by time, not as written: a@0 is last in the script but first here. Ctrl-Break
  // is a single event with scan code 0 and no release.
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
  // Codes run on along a row, so its far end shows a slip: 1 is 0x02 and 0, nine keys on, is 0x0b.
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
      {"--keys",          "esc@2",   "--shot",       "2.5:b.png", "--shot",  "1:a.png",
       "--drive",         ".",       "--until",      "10",        "--music", "x.xm",
       "--wav",           "o.wav",   "--border",     "--scale",   "3",       "--fullscreen",
       "--integer-scale", "--sharp", "--timing-log", "t.log"},
      error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->border && o->fullscreen && o->integer_scale && o->sharp);
  // One bare esc@2 counts as two events, press and release.
  EXPECT_EQ(o->keys.size(), 2u);
  ASSERT_EQ(o->shots.size(), 2u);
  EXPECT_EQ(o->shots[0], (Shot{pc::FromSeconds(1), "a.png"}));  // in time order
  EXPECT_EQ(o->drive, ".");
  EXPECT_EQ(o->until, pc::FromSeconds(10));
  EXPECT_EQ(o->music, "x.xm");
  EXPECT_EQ(o->wav, "o.wav");
  EXPECT_EQ(o->scale, 3);
  EXPECT_EQ(o->timing_log, "t.log");
  // The options that leave something out, with what still goes with them.
  const auto bare = ParseOptions({"--headless", "--no-player", "--shot", "1:a.png"}, error);
  // These flags need their own command line: --headless is refused with --timing-log, and
  // --no-player with --music or --wav, all used above.
  ASSERT_TRUE(bare) << error;
  EXPECT_TRUE(bare->headless && bare->no_player);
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
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a message left by an earlier one cannot satisfy the search.
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, error)) << c.args[0];
    // Only a fragment has to appear, so the wording around it may change.
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace host
