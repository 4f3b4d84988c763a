#pragma once
// The emulated PC's command line. The intro itself takes none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/core/key_combo.h"
#include "host/core/key_event.h"
#include "host/look/look.h"
#include "host/record/format.h"
#include "pc/clock.h"

namespace host {

struct Shot {
  pc::Ticks at = 0;
  std::string path;
  bool with_look = false;  // as the window shows it, not the exact frame
  friend bool operator==(const Shot&, const Shot&) = default;
};

struct Options {
  bool help = false;
  bool version = false;
  bool print_config = false;
  bool no_config = false;
  bool headless = false;
  std::vector<KeyEvent> keys;  // in time order
  std::vector<Shot> shots;     // in time order
  std::optional<std::string> drive;
  std::optional<pc::Ticks> until;
  bool no_player = false;
  bool console = false;  // DOS's standard output is the console whatever the host's is
  std::optional<std::string> music;
  std::optional<std::string> wav;
  bool border = false;
  int scale = 0;  // 0: fit the screen
  bool fullscreen = false;
  bool integer_scale = false;
  Look look = Look::kSmooth;
  Gpu gpu = Gpu::kAuto;
  bool verbose = false;
  std::optional<std::string> timing_log;   // wall and virtual time of every presented frame
  std::optional<std::string> record;       // a video file
  std::optional<std::string> capture_dir;  // for the window's capture keys
  bool record_lossless = false;
  record::Quality record_quality = record::Quality::kHigh;
  int record_fps = 0;  // 0: the VGA's own rate
  Size record_size = {1440, 1080};
  KeyBindings bindings;  // the window's keys, by WindowAction
  int volume = 100;      // of the music in the window, percent
};

// A key pressed with `KEY@SECONDS` is released this long after.
inline constexpr pc::Ticks kKeyHold = pc::FromMilliseconds(100);

// Made at build time from host/cli/options.txt, the one place where an option is documented:
// --help's text, and every option the parser knows.
extern const char kUsage[];
struct OptionDoc {
  const char* name;  // the long name, without its dashes: also the configuration file's
  char letter;       // the short form, or 0
  bool takes_value;
  bool repeatable;      // may be given more than once
  const char* initial;  // the value when none is given, or nullptr
};
extern const OptionDoc kOptionDocs[];
extern const std::size_t kOptionDocCount;

// One option as given, on the command line or on a line of a configuration file.
struct Setting {
  const OptionDoc* option = nullptr;
  std::string value;   // empty for a flag
  std::string origin;  // "FILE:LINE" for a configuration file's line, empty for the command line
};

// The command line's options in their order, GNU style (`--name value`, `--name=value`, `--`,
// bundled letters); nullopt, with `error`, for an unknown or abbreviated option (with a
// suggestion), a missing or unexpected value, an operand, or an option of one value given twice.
std::optional<std::vector<Setting>> ReadCommandLine(const std::vector<std::string>& args,
                                                    std::string& error);
// A configuration file's settings: one a line, `name = value` or a flag's name alone, `#` to the
// end of a line a comment. `file` names the file in `origin` and in `error`.
std::optional<std::vector<Setting>> ReadConfiguration(std::string_view text,
                                                      const std::string& file, std::string& error);
// `under` without the options that `over` sets, then `over`'s.
std::vector<Setting> Overlay(const std::vector<Setting>& under, const std::vector<Setting>& over);
// The settings, in their order, as Options; then, unless they ask for help, the version or the
// configuration, the combinations that would come to nothing are refused. `error` starts with
// the origin of a setting whose value is bad.
std::optional<Options> OptionsFrom(const std::vector<Setting>& settings, std::string& error);
// The settings in a configuration file's form, one a line.
std::string ConfigurationText(const std::vector<Setting>& settings);
// The command line alone: ReadCommandLine, then OptionsFrom.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// Parses a key script: comma-separated KEY@SECONDS, KEY+@SECONDS, KEY-@SECONDS, in time order.
std::optional<std::vector<KeyEvent>> ParseKeys(const std::string& list, std::string& error);
std::optional<std::uint8_t> ScanCodeOf(const std::string& key_name);
// The time of the first key of a script (in time order) that ends the intro: Esc or Ctrl-Break.
std::optional<pc::Ticks> FirstEndingKey(const std::vector<KeyEvent>& keys);

// A value as a message shows it: in quotes, with control characters escaped, so that it stays
// on its line and sends the terminal nothing.
std::string Quoted(std::string_view text);

}  // namespace host
