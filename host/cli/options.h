#pragma once
// The emulated PC's command line. The intro itself takes none.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/core/key_event.h"
#include "host/look/look.h"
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
  int record_fps = 0;  // 0: the VGA's own rate
  Size record_size = {1440, 1080};
};

// A key pressed with `KEY@SECONDS` is released this long after.
inline constexpr pc::Ticks kKeyHold = pc::FromMilliseconds(100);

// Parses the arguments after the program name; on failure, `error` says what is wrong.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);
// Parses a key script: comma-separated KEY@SECONDS, KEY+@SECONDS, KEY-@SECONDS.
std::optional<std::vector<KeyEvent>> ParseKeys(const std::string& list, std::string& error);
std::optional<std::uint8_t> ScanCodeOf(const std::string& key_name);

// Made at build time from host/cli/options.txt, the one place where an option is documented:
// --help's text, and every option the parser knows with whether it takes a value.
extern const char kUsage[];
struct OptionDoc {
  const char* name;
  bool takes_value;
};
extern const OptionDoc kOptionDocs[];
extern const std::size_t kOptionDocCount;

}  // namespace host
