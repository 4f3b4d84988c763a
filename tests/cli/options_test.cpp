/*
 * Checks how command-line words and configuration text turn into options, and what is said when
 * they cannot. ParseOptions goes from words to options in one call. The longer path reads each
 * source into a list of settings with ReadConfiguration and ReadCommandLine, merges the two with
 * Overlay, and hands the result to OptionsFrom, which judges the values. A failure is an empty
 * result plus a message in the caller's error string, so an ASSERT_TRUE that prints the message
 * stops a test before it dereferences nothing. Refusals are tables of input and expected message,
 * and the last test walks the documentation table to compare it with the parser.
 */
#include "host/cli/options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace host {
namespace {

using Kind = KeyEvent::Kind;

TEST(Options, KeyScriptsPressReleaseAndBreak) {
  std::string error;
  // A bare key gives a press and a release kKeyHold later, a trailing + only the press, a trailing
  // - only the release. Ctrl-Break is one kBreak event with scan code 0. The entries are out of
  // time order and mix upper and lower case on purpose.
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
  // Comparing the whole vector checks order and count too: five entries become seven events, since
  // esc and a each add a release.
  EXPECT_EQ(*keys, want);
}

TEST(Options, ScanCodesOfTheKeyboardRows) {
  // Scan codes follow key positions, not characters: the digit row runs from 1 to 9 and then 0, so
  // 0 is 0x02 + 9 = 0x0b.
  EXPECT_EQ(ScanCodeOf("1"), 0x02);
  EXPECT_EQ(ScanCodeOf("0"), 0x0b);
  EXPECT_EQ(ScanCodeOf("q"), 0x10);
  // The home row starts with a at 0x1e, and l is eight keys further on: 0x1e + 8 = 0x26.
  EXPECT_EQ(ScanCodeOf("l"), 0x26);
  EXPECT_EQ(ScanCodeOf("m"), 0x32);
  EXPECT_EQ(ScanCodeOf("space"), 0x39);
  // An unknown name gives an empty result, not a code of zero; this one is also outside ASCII.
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
  // One esc@2 counts as two events, its press and its release.
  EXPECT_EQ(o->keys.size(), 2u);
  ASSERT_EQ(o->shots.size(), 3u);
  EXPECT_EQ(o->shots[0], (Shot{pc::FromSeconds(1), "a.png"}));  // in time order
  // Both --shot and --shot-look feed this one list, sorted together: 2.5, 1 and 3 s come out as 1,
  // 2.5 and 3. The last field is true for a shot that came from --shot-look.
  EXPECT_EQ(o->shots[2], (Shot{pc::FromSeconds(3), "c.png", true}));
  EXPECT_EQ(o->drive, ".");
  EXPECT_EQ(o->until, pc::FromSeconds(10));
  EXPECT_EQ(o->music, "x.xm");
  EXPECT_EQ(o->wav, "o.wav");
  EXPECT_EQ(o->scale, 3);
  EXPECT_EQ(o->timing_log, "t.log");
  // The options that leave something out, with what still goes with them.
  const auto bare = ParseOptions({"--headless", "--no-player", "--shot", "1:a.png"}, error);
  // This headless run has no --until and no Esc, yet it is accepted, whereas --headless by itself
  // is refused in ErrorsNameWhatIsWrong.
  ASSERT_TRUE(bare) << error;
  EXPECT_TRUE(bare->headless && bare->no_player);
}

// A headless recording ends by a time limit, Esc or Ctrl-Break; in a window, the window ends it.
TEST(Options, Recording) {
  std::string error;
  for (const std::vector<std::string>& args : {
           // The first list spells out its type because nested braces have none to deduce; the
           // lists after it take theirs from here. The empty one is the window case.
           std::vector<std::string>{"--headless", "--until", "3"},
           {"--headless", "--keys", "esc@4"},
           {"--headless", "--keys", "ctrl-break@4"},
           {},
       }) {
    // A copy, as the loop variable is a const reference and the recording options are added to
    // each list.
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
  const auto plain = ParseOptions({"--record", "a.mp4"}, error);
  // Without --record-size and --record-quality the defaults stand: 1440x1080 and high quality.
  EXPECT_EQ(plain->record_size, (Size{1440, 1080}));
  EXPECT_EQ(plain->record_quality, record::Quality::kHigh);
  EXPECT_EQ(ParseOptions({"--record", "a.mp4", "--record-quality=low"}, error)->record_quality,
            record::Quality::kLow);
  // In a window, without --record, they set what the video key records.
  const auto window = ParseOptions({"--record-size", "640x480", "--record-lossless"}, error);
  // The same two settings are refused for a headless run without --record, which has no video key
  // to use them.
  ASSERT_TRUE(window) << error;
  EXPECT_EQ(window->record_size, (Size{640, 480}));
}

// The window's keys: the defaults from host/cli/options.txt, rebound, or none.
TEST(Options, KeyBindings) {
  std::string error;
  auto o = ParseOptions({}, error);
  ASSERT_TRUE(o) << error;
  // The bindings are indexed by the numeric value of WindowAction, and each entry is the list of
  // key combinations for that action.
  const auto video = o->bindings[static_cast<std::size_t>(WindowAction::kVideo)];
  // Modifiers are bits joined with |, and the order of the combinations counts in this comparison.
  EXPECT_EQ(video, (std::vector<KeyCombo>{{KeyCombo::kCtrl, "f7"},
                                          {KeyCombo::kCtrl | KeyCombo::kAlt, "f5"}}));
  // Each action has a key by default, so an empty list can stand for an action that was unbound
  // with none.
  for (const auto& combos : o->bindings) EXPECT_FALSE(combos.empty());
  EXPECT_EQ(o->volume, 100);
  // Modifiers, key names and the word none are read in either case, a comma separates
  // combinations, and modifiers may come in any order.
  o = ParseOptions({"--video-key", "Shift+Alt+F8,ctrl+v", "--mute-key", "NONE", "--volume=30"},
                   error);
  ASSERT_TRUE(o) << error;
  // The given combinations replace the defaults instead of joining them: neither ctrl+f7 nor
  // ctrl+alt+f5 is left.
  EXPECT_EQ(
      o->bindings[static_cast<std::size_t>(WindowAction::kVideo)],
      (std::vector<KeyCombo>{{KeyCombo::kAlt | KeyCombo::kShift, "f8"}, {KeyCombo::kCtrl, "v"}}));
  // The text has a fixed form, lower case with alt before shift, whatever order was typed.
  EXPECT_EQ(KeyComboText({KeyCombo::kAlt | KeyCombo::kShift, "f8"}), "alt+shift+f8");
  EXPECT_TRUE(o->bindings[static_cast<std::size_t>(WindowAction::kMute)].empty());
  EXPECT_EQ(o->volume, 30);
  // A window's setting in a configuration file stays a preference for a headless run.
  const auto file = ReadConfiguration(
      "volume = 20\nvideo-key = ctrl+f8\nfullscreen\n"
      "record-size = 640x480\n",
      "f", error);
  const auto line = ReadCommandLine({"--headless", "--until", "1"}, error);
  ASSERT_TRUE(file && line) << error;
  // On the command line, --volume beside --headless is an error. The same setting from a file must
  // pass, or one file could not serve both kinds of run.
  o = OptionsFrom(Overlay(*file, *line), error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->volume, 20);
}

TEST(Options, LookNamesAndItsSynonym) {
  for (const Look look : {Look::kSharp, Look::kSmooth, Look::kCrt}) {
    std::string error;
    // NameOf must give the very word that --look accepts, so this is a round trip for each look.
    const auto o = ParseOptions({"--look", NameOf(look)}, error);
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->look, look);
  }
  std::string error;
  EXPECT_EQ(ParseOptions({}, error)->look, Look::kSmooth);
  // --sharp is a second way to set the look, so the two options do not count as one given twice;
  // here the later one decides.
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
}

TEST(Options, ErrorsNameWhatIsWrong) {
  const struct {
    std::vector<std::string> args;
    // Part of the expected message, so a row can leave out wording it does not test. A row ending
    // in " (or nothing" instead demands that the message stop there.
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
      {{"--timing-log", "t.log", "--headless", "--until", "1"}, "there is none with --headless"},
      {{"--look", "tv"}, "bad look 'tv': expected sharp, smooth or crt"},
      {{"--gpu", "yes"}, "bad choice 'yes' for --gpu: expected auto, on or off"},
      {{"--headless", "--until", "1", "--gpu", "on"}, "there is none with --headless"},
      {{"--record", "a.avi"}, "'a.avi': a recording is .mp4, .mkv or .webm"},
      {{"--record", "a.mp4", "--record-lossless"}, "a lossless recording (FFV1 and FLAC) is .mkv"},
      {{"--record", "a.mp4", "--record-size", "641x480"}, "bad size '641x480'"},
      {{"--record", "a.mp4", "--record-size", "640"}, "bad size '640'"},
      {{"--record", "a.mp4", "--record-fps", "0"}, "bad rate '0'"},
      {{"--headless", "--record", "a.mp4"}, "never ends without --until"},
      {{"--headless", "--record", "a.mp4", "--keys", "esc-@3,a@2"}, "never ends without --until"},
      {{"--headless"}, "a headless run never ends without --until"},
      {{"--headless", "--keys", "a@1"}, "a headless run never ends without --until"},
      // Settings of something that is not there.
      {{"--record-size", "640x480", "--headless", "--until", "1"},
       "--record-size sets the recording, and a headless run without --record has none"},
      {{"--record-fps", "60", "--headless", "--until", "1"}, "--record-fps sets the recording"},
      {{"--record-lossless", "--headless", "--until", "1"}, "--record-lossless sets the recording"},
      {{"--record-quality", "low", "--headless", "--until", "1"},
       "--record-quality sets the recording"},
      {{"--record", "a.mkv", "--record-lossless", "--record-quality", "low"},
       "--record-quality is for a lossy recording, not --record-lossless"},
      {{"--record", "a.mkv", "--record-quality", "best"}, "bad quality 'best'"},
      {{"--headless", "--until", "1", "--fullscreen"}, "there is none with --headless"},
      {{"--headless", "--until", "1", "--capture-dir", "d"}, "there is none with --headless"},
      {{"--headless", "--until", "1", "--volume", "5"}, "--volume is the window's: there is none"},
      {{"--headless", "--until", "1", "--mute-key", "none"}, "--mute-key is the window's"},
      // The window's keys.
      {{"--video-key", "ctrl+f13"}, "bad key 'ctrl+f13' for --video-key: expected keys like"},
      {{"--video-key", "ctrl+ctrl+f7"}, "bad key 'ctrl+ctrl+f7'"},
      {{"--video-key", "hyper+f7"}, "bad key 'hyper+f7'"},
      {{"--video-key", "ctrl+f7,"}, "bad key ''"},
      {{"--sound-key", "ctrl+f7"}, "ctrl+f7 is bound by both --video-key and --sound-key"},
      {{"--pause-key", "ctrl+pause"}, "--pause-key cannot take ctrl+pause: it is Ctrl-Break"},
      {{"--volume", "101"}, "bad volume '101': expected a whole number from 0 to 100"},
      // GNU conventions: typos, abbreviations, values where none belongs, operands.
      {{"--headles"}, "unknown option '--headles'; did you mean --headless?"},
      {{"--head"}, "unknown option '--head'; did you mean --headless?"},
      {{"--scael=2"}, "unknown option '--scael'; did you mean --scale?"},
      {{"--record-"}, "unknown option '--record-'; did you mean --record"},
      {{"--zzzzzzzzzz"}, "unknown option '--zzzzzzzzzz' (or nothing"},
      {{"--headless=yes"}, "option --headless takes no value"},
      {{"-x"}, "unknown option '-x'"},
      {{"-hx"}, "unknown option '-x'"},
      {{"x"}, "unexpected argument 'x': the options take no operands"},
      {{"--until", "1", "--", "--headless"}, "unexpected argument '--headless'"},
      // One value each, and one output a file.
      {{"--record", "a.mkv", "--record", "b.mkv"}, "option --record given twice"},
      {{"--wav", "a.wav", "--wav=a.wav"}, "option --wav given twice"},
      {{"--scale", "2", "--scale=3"}, "option --scale given twice"},
      {{"--record", "x.mkv", "--wav", "x.mkv"}, "--record and --wav both write 'x.mkv'"},
      {{"--wav", "x.png", "--shot", "1:./x.png"}, "--wav and --shot both write './x.png'"},
      {{"--shot", "3:foo.jpg"}, "bad shot 'foo.jpg': a shot is PNG, and its name ends in .png"},
      {{"--shot-look", "3:foo"}, "bad shot 'foo': a shot is PNG"},
      {{"--shot", "1:a.png", "--shot-look", "2:b/../a.png"}, "--shot and --shot-look both write"},
      // Control characters stay out of the terminal.
      {{"--keys", "\x1b[31m@1"}, "unknown key '\\x1b[31m'"},
      {{"--look", "a\nb"}, "bad look 'a\\nb'"},
      {{"--scale",
        "\xc2\x9b"
        "2"},
       "bad scale '\\x9b2'"},
  };
  for (const auto& c : cases) {
    // A fresh string for each row, so a message left by the row before cannot satisfy this one.
    std::string error;
    EXPECT_FALSE(ParseOptions(c.args, error)) << c.args[0];
    // A plain search would also accept a message that goes on with "did you mean", so this row
    // needs equality. The marker is 12 characters long and is cut off first: what remains is
    // unknown option '--zzzzzzzzzz'.
    if (std::string_view(c.says).ends_with(" (or nothing")) {
      EXPECT_EQ(error, std::string(c.says, std::strlen(c.says) - 12)) << "no suggestion";
    } else {
      EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
    // Each message must have its control bytes escaped, whichever row made it. The unsigned char
    // matters: where char is signed, bytes from 0x80 up would be negative and count as below 0x20.
    EXPECT_TRUE(std::none_of(error.begin(), error.end(), [](unsigned char b) {
      return b < 0x20 || b == 0x7f;
    })) << error;
  }
}

// `--name=value`, `--`, letters together, values that start with a dash, repeatable options.
TEST(Options, GnuConventions) {
  std::string error;
  // --drive takes the next word as its value even though -odd starts with a dash, and a closing --
  // with nothing after it is no error.
  auto o =
      ParseOptions({"--scale=2", "--look=crt", "--drive", "-odd", "--until", "1", "--"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->scale, 2);
  EXPECT_EQ(o->look, Look::kCrt);
  EXPECT_EQ(o->drive, "-odd");
  // Two single-letter flags share one dash here and are read one by one, which is also why -hx is
  // refused for its x alone.
  o = ParseOptions({"-hV"}, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->help && o->version);
  // A flag twice says the same thing twice.
  EXPECT_TRUE(ParseOptions({"--border", "--border"}, error)) << error;
  // Repeatable options add up whether the value follows = or is the next word: two keys make four
  // events, and the later-typed a@1 sorts ahead of esc@2.
  o = ParseOptions({"--keys=esc@2", "--keys", "a@1", "--shot", "2:b.png", "--shot", "1:a.png"},
                   error);
  ASSERT_TRUE(o) << error;
  ASSERT_EQ(o->keys.size(), 4u);
  EXPECT_EQ(o->keys[0], (KeyEvent{pc::FromSeconds(1), Kind::kPress, 0x1e}));  // in time order
  EXPECT_EQ(o->shots[0].path, "a.png");
  // Nothing of the parser's state stays for the next command line.
  EXPECT_FALSE(ParseOptions({"--scale"}, error));
  // The call before stopped while still waiting for a value; this one must start afresh and read 4
  // as its own.
  EXPECT_EQ(ParseOptions({"--scale", "4"}, error)->scale, 4);
}

TEST(Configuration, LinesCommentsAndFlags) {
  std::string error;
  // The input mixes a comment line, a blank line, a CRLF ending, an indent and uneven spacing
  // around the equals sign.
  const auto settings = ReadConfiguration(
      "# mine\n\nlook = crt\r\n  scale=2   # big\nborder\ndrive = /a#b/c d\nkeys = a@1\nkeys = "
      "b@2\n",
      "my.conf", error);
  ASSERT_TRUE(settings) << error;
  // A # after white space starts a comment, so "2   # big" is 2, while the # inside /a#b/c d
  // belongs to the value, as does its space. File order and both keys lines are kept.
  EXPECT_EQ(ConfigurationText(*settings),
            "look = crt\nscale = 2\nborder\ndrive = /a#b/c d\nkeys = a@1\nkeys = b@2\n");
  // Comment and blank lines still count: look stands on the third line.
  EXPECT_EQ(settings->front().origin, "my.conf:3");
  const auto o = OptionsFrom(*settings, error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->border && o->scale == 2 && o->look == Look::kCrt && o->drive == "/a#b/c d");
}

TEST(Configuration, BadLinesNameTheFileAndLine) {
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"border\nscael = 2\n", "my.conf:2: unknown option 'scael'; did you mean scale?"},
      {"--scale = 2", "my.conf:1: unknown option '--scale'"},
      {"border = yes", "my.conf:1: border takes no value: a flag is its name alone"},
      {"scale", "my.conf:1: scale needs a value, as 'scale = VALUE'"},
      {"help", "my.conf:1: help is for the command line, not a setting"},
      {"scale = 2\nscale = 3", "my.conf:2: option scale given twice"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(ReadConfiguration(c.text, "my.conf", error)) << c.text;
    // Position 0 means the message must begin with the file and line, not merely contain them.
    EXPECT_EQ(error.find(c.says), 0u) << error;
  }
  // A bad value is found when the settings are taken, and named by its line too.
  std::string error;
  const auto settings = ReadConfiguration("\nscale = 40\n", "my.conf", error);
  ASSERT_TRUE(settings) << error;
  EXPECT_FALSE(OptionsFrom(*settings, error));
  EXPECT_EQ(error, "my.conf:2: bad scale '40': expected a whole number from 1 to 16");
}

// The command line's options replace the file's, the repeatable ones too; the others stay.
TEST(Configuration, TheCommandLineOverridesIt) {
  std::string error;
  const auto file = ReadConfiguration("scale = 2\nkeys = a@1\nborder\nlook = crt", "f", error);
  const auto line = ReadCommandLine({"--keys", "esc@3", "--scale=3", "--sharp"}, error);
  ASSERT_TRUE(file && line) << error;
  const auto merged = Overlay(*file, *line);
  // The file's keys and scale drop out because the command line gives them; border and look stay
  // in file order, and the command line's settings follow in their own.
  EXPECT_EQ(ConfigurationText(merged), "border\nlook = crt\nkeys = esc@3\nscale = 3\nsharp\n");
  const auto o = OptionsFrom(merged, error);
  ASSERT_TRUE(o) << error;
  EXPECT_EQ(o->scale, 3);
  // Two events are the press and release of esc alone; had the file's a@1 been added, there would
  // be four.
  EXPECT_EQ(o->keys.size(), 2u);
  // The merged list holds both look = crt and sharp, as they are different options. Sharp wins
  // because the command line's settings come last.
  EXPECT_EQ(o->look, Look::kSharp);
}

// host/cli/options.txt and the parser agree: every documented option is handled, with a value
// exactly when the documentation gives it one.
TEST(Options, EveryDocumentedOptionIsHandled) {
  // With an empty table the loop would check nothing and the test would still pass.
  ASSERT_GT(kOptionDocCount, 0u);
  for (std::size_t i = 0; i < kOptionDocCount; ++i) {
    const OptionDoc& doc = kOptionDocs[i];
    const std::string name = std::string("--") + doc.name;
    std::string error;
    const auto alone = ParseOptions({name}, error);
    // For a flag, the recording is named .mkv because --record-lossless accepts no other kind.
    if (doc.takes_value) {
      EXPECT_FALSE(alone) << doc.name;
      EXPECT_NE(error.find("needs a value"), std::string::npos) << doc.name << ": " << error;
      // Clears the expected complaint, so that the check after the branches sees only what the
      // second parse says.
      error.clear();
      // The result is ignored on purpose: 1 is a bad value for some options, such as --look, and
      // only a "not handled" message counts as a failure.
      ParseOptions({name, "1"}, error);
    } else {
      // With what a flag may need beside it: an end for a headless run, a recording to set.
      EXPECT_TRUE(ParseOptions({name, "--until", "1", "--record", "a.mkv"}, error) ||
                  error.find("there is none with") != std::string::npos)
          << doc.name << ": " << error;
    }
    EXPECT_EQ(error.find("not handled"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace host
