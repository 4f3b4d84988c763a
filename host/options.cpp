/*
 * Turns the command line into Options, or into nullopt with a message in `error`. ParseOptions
 * walks the arguments once, left to right, and stops at the first fault; --keys goes through
 * ParseKeys, which splits the list and gets times from ParseSeconds and codes from ScanCodeOf.
 * Checks on combinations wait until the walk is over, so the order of the options does not matter
 * to them. Keys and shots come out sorted by time.
 */
#include "host/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

namespace host {

const char kUsage[] =
    "usage: ruvadoru [options]\n"
    "Runs the intro on an emulated VGA PC, in a window or headless.\n"
    "\n"
    "  --headless          no window and no sound device; virtual time runs flat out\n"
    "  --keys LIST         scripted keys in virtual seconds since power-on, comma-separated:\n"
    "                      esc@3.5 (press, release 0.1 s later), esc+@3.5 (press),\n"
    "                      esc-@3.6 (release), ctrl-break@4 (Ctrl-Break for DOS)\n"
    "  --shot SECONDS:FILE.png\n"
    "                      write the last frame completed by then as PNG (repeatable)\n"
    "  --drive DIR         the host folder that is the current drive (default: the built-in\n"
    "                      drive with the default picture; --drive . for this folder)\n"
    "  --until SECONDS     power off then if the program still runs (exit code 124)\n"
    "  --no-player         boot without the resident music player\n"
    "  --music FILE        the module the player plays (MOD, S3M, XM, IT)\n"
    "  --wav FILE          also write the music to a WAV file\n"
    "  --border            frames include the overscan border\n"
    "  --scale N           window size as a multiple of 640x480\n"
    "  --fullscreen        start in fullscreen (Alt+Enter toggles)\n"
    "  --integer-scale     scale the picture by whole multiples only\n"
    "  --sharp             nearest-neighbour scaling instead of smooth\n"
    "  --timing-log FILE   write the wall and virtual time (ns) of each frame the window shows\n"
    "  --help              this text\n";

namespace {

// The whole text must be the number: "3.5" and "1e3" pass, while "", " 3" and "3.5s" fail.
std::optional<double> ParseSeconds(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars also reads "nan", which would pass both range comparisons, hence the isfinite test.
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0 || value > 1e6)
    return std::nullopt;
  return value;
}

}  // namespace

// Matches exact lower-case text, so callers fold the case first, as ParseKeys does. Names are
// tried before single characters; anything else, "" included, gives nullopt.
std::optional<std::uint8_t> ScanCodeOf(const std::string& key_name) {
  static const std::pair<const char*, std::uint8_t> kNamed[] = {
      {"esc", 0x01},  {"escape", 0x01}, {"backspace", 0x0e}, {"tab", 0x0f},  {"enter", 0x1c},
      {"ctrl", 0x1d}, {"lshift", 0x2a}, {"rshift", 0x36},    {"alt", 0x38},  {"space", 0x39},
      {"f1", 0x3b},   {"f2", 0x3c},     {"f3", 0x3d},        {"f4", 0x3e},   {"f5", 0x3f},
      {"f6", 0x40},   {"f7", 0x41},     {"f8", 0x42},        {"f9", 0x43},   {"f10", 0x44},
      {"up", 0x48},   {"left", 0x4b},   {"right", 0x4d},     {"down", 0x50},
  };
  for (const auto& [name, code] : kNamed)
    if (key_name == name) return code;
  if (key_name.size() == 1) {
    // The rows of a US keyboard, by their first make code.
    static const std::pair<const char*, std::uint8_t> kRows[] = {
        {"1234567890", 0x02}, {"qwertyuiop", 0x10}, {"asdfghjkl", 0x1e}, {"zxcvbnm", 0x2c}};
    // Codes run on by one along a row, so the position is the offset: "e" is at 2 in the row from
    // 0x10, which gives 0x12.
    for (const auto& [row, first] : kRows) {
      const std::string_view r(row);
      const auto at = r.find(key_name[0]);
      if (at != std::string_view::npos) return static_cast<std::uint8_t>(first + at);
    }
  }
  return std::nullopt;
}

// Each item becomes one or two events. One bad item fails the whole list, and the events gathered
// so far are dropped.
std::optional<std::vector<KeyEvent>> ParseKeys(const std::string& list, std::string& error) {
  std::vector<KeyEvent> events;
  std::size_t start = 0;
  // `<=` lets an empty list or a trailing comma yield one empty item, which is then rejected for
  // having no '@'. After the last item `start` is size + 1, which ends the loop.
  while (start <= list.size()) {
    // With no comma left, find gives npos, the largest value, and min turns it into the list's
    // end.
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    start = comma + 1;
    const std::size_t at = item.rfind('@');
    // npos is tested first because npos + 1 wraps to 0: the whole item would be read as a time,
    // and a bare "5" would pass.
    const auto seconds = at == std::string::npos ? std::nullopt : ParseSeconds(item.substr(at + 1));
    if (!seconds) {
      error = "bad key '" + item + "': expected KEY@SECONDS";
      return std::nullopt;
    }
    std::string name = item.substr(0, at);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const pc::Ticks time = pc::FromSeconds(*seconds);
    // A break event carries no scan code and gets no release, so it skips the key lookup below.
    if (name == "ctrl-break") {
      events.push_back({time, KeyEvent::Kind::kBreak, 0});
      continue;
    }
    // '+' asks for the press alone and '-' for the release alone; 0 means both.
    char suffix = 0;
    if (!name.empty() && (name.back() == '+' || name.back() == '-')) {
      suffix = name.back();
      name.pop_back();
    }
    // Only true once a suffix has been cut off, so this catches ctrl-break+ and ctrl-break- before
    // they are reported as unknown keys.
    if (name == "ctrl-break") {
      error = "bad key '" + item + "': Ctrl-Break is a press only, as ctrl-break@SECONDS";
      return std::nullopt;
    }
    const auto code = ScanCodeOf(name);
    if (!code) {
      error = "unknown key '" + name + "'";
      return std::nullopt;
    }
    if (suffix != '-') events.push_back({time, KeyEvent::Kind::kPress, *code});
    // A full key stroke releases kKeyHold after its press; a lone release happens at the very time
    // given.
    if (suffix != '+')
      events.push_back({suffix == '-' ? time : time + kKeyHold, KeyEvent::Kind::kRelease, *code});
  }
  std::stable_sort(events.begin(), events.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; });
  return events;
}

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Moves `i` on, so that the loop does not read the value as an option. `arg` is still bound to
    // the option itself, which later messages name. The next argument is taken whatever it looks
    // like, even with leading dashes.
    auto value = [&]() -> const std::string* {
      if (i + 1 >= args.size()) {
        error = "option " + arg + " needs a value";
        return nullptr;
      }
      return &args[++i];
    };
    auto seconds = [&](const std::string& text) -> std::optional<pc::Ticks> {
      const auto s = ParseSeconds(text);
      if (!s) error = "bad time '" + text + "' for " + arg + ": expected seconds";
      return s ? std::optional(pc::FromSeconds(*s)) : std::nullopt;
    };

    if (arg == "--help" || arg == "-h") {
      o.help = true;
    } else if (arg == "--headless") {
      o.headless = true;
    } else if (arg == "--no-player") {
      o.no_player = true;
    } else if (arg == "--border") {
      o.border = true;
    } else if (arg == "--fullscreen") {
      o.fullscreen = true;
    } else if (arg == "--integer-scale") {
      o.integer_scale = true;
    } else if (arg == "--sharp") {
      o.sharp = true;
    } else if (arg == "--keys") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      auto keys = ParseKeys(*v, error);
      if (!keys) return std::nullopt;
      // --keys may be given more than once: the lists are joined and sorted again, and at equal
      // times the earlier option's events stay first.
      o.keys.insert(o.keys.end(), keys->begin(), keys->end());
      std::stable_sort(o.keys.begin(), o.keys.end(),
                       [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; });
    } else if (arg == "--shot") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      // The first colon ends the time, so the file name may hold more of them: 3:a:b.png is a shot
      // at 3 seconds into a:b.png.
      const std::size_t colon = v->find(':');
      if (colon == std::string::npos || colon + 1 == v->size()) {
        error = "bad shot '" + *v + "': expected SECONDS:FILE.png";
        return std::nullopt;
      }
      const auto at = seconds(v->substr(0, colon));
      if (!at) return std::nullopt;
      o.shots.push_back({*at, v->substr(colon + 1)});
      std::stable_sort(o.shots.begin(), o.shots.end(),
                       [](const Shot& a, const Shot& b) { return a.at < b.at; });
    } else if (arg == "--until") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      o.until = seconds(*v);
      if (!o.until) return std::nullopt;
    } else if (arg == "--drive" || arg == "--music" || arg == "--wav" || arg == "--timing-log") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = "option " + arg + " needs a non-empty value";
        return std::nullopt;
      }
      (arg == "--drive"   ? o.drive
       : arg == "--music" ? o.music
       : arg == "--wav"   ? o.wav
                          : o.timing_log) = *v;
    } else if (arg == "--scale") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      int n = 0;
      // Parsing stops at the first character that is no digit, so "2x" and "1.5" are caught by the
      // end pointer, and "" or "x" by the error code.
      const auto [ptr, ec] = std::from_chars(v->data(), v->data() + v->size(), n);
      if (ec != std::errc() || ptr != v->data() + v->size() || n < 1 || n > 16) {
        error = "bad scale '" + *v + "': expected a whole number from 1 to 16";
        return std::nullopt;
      }
      o.scale = n;
    } else {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
  }
  // Combinations that would be dropped without a word.
  if (o.no_player && (o.music || o.wav)) {
    // When both were given, the message names --music.
    error = std::string(o.music ? "--music" : "--wav") +
            " needs the player, which --no-player leaves out: there is no music";
    return std::nullopt;
  }
  if (o.headless && o.timing_log) {
    error = "--timing-log times the frames a window shows: there is none with --headless";
    return std::nullopt;
  }
  return o;
}

}  // namespace host
