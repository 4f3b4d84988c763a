#include "host/cli/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <utility>

#include "host/record/format.h"

namespace host {

namespace {

const OptionDoc* FindOptionDoc(const std::string& name) {
  for (std::size_t i = 0; i < kOptionDocCount; ++i)
    if (name == kOptionDocs[i].name) return &kOptionDocs[i];
  return nullptr;
}

std::optional<int> ParseWhole(std::string_view text, int low, int high) {
  int n = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || ptr != text.data() + text.size() || n < low || n > high)
    return std::nullopt;
  return n;
}

// A run that nothing ends: no time limit, no key that ends the intro.
bool EndsByItself(const Options& o) {
  return o.until || std::any_of(o.keys.begin(), o.keys.end(), [](const KeyEvent& k) {
           return k.kind == KeyEvent::Kind::kBreak ||
                  (k.kind == KeyEvent::Kind::kPress && k.scan_code == *ScanCodeOf("esc"));
         });
}

std::optional<double> ParseSeconds(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0 || value > 1e6)
    return std::nullopt;
  return value;
}

}  // namespace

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
    for (const auto& [row, first] : kRows) {
      const std::string_view r(row);
      const auto at = r.find(key_name[0]);
      if (at != std::string_view::npos) return static_cast<std::uint8_t>(first + at);
    }
  }
  return std::nullopt;
}

std::optional<std::vector<KeyEvent>> ParseKeys(const std::string& list, std::string& error) {
  std::vector<KeyEvent> events;
  std::size_t start = 0;
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    start = comma + 1;
    const std::size_t at = item.rfind('@');
    const auto seconds = at == std::string::npos ? std::nullopt : ParseSeconds(item.substr(at + 1));
    if (!seconds) {
      error = "bad key '" + item + "': expected KEY@SECONDS";
      return std::nullopt;
    }
    std::string name = item.substr(0, at);
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const pc::Ticks time = pc::FromSeconds(*seconds);
    if (name == "ctrl-break") {
      events.push_back({time, KeyEvent::Kind::kBreak, 0});
      continue;
    }
    char suffix = 0;
    if (!name.empty() && (name.back() == '+' || name.back() == '-')) {
      suffix = name.back();
      name.pop_back();
    }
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
    // An option unknown to host/cli/options.txt is refused, so that none goes undocumented.
    const OptionDoc* doc = FindOptionDoc(arg);
    if (!doc) {
      error = "unknown option '" + arg + "'";
      return std::nullopt;
    }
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
    } else if (arg == "--version") {
      o.version = true;
    } else if (arg == "--console") {
      o.console = true;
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
      o.look = Look::kSharp;
    } else if (arg == "--look") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      const auto look = LookNamed(*v);
      if (!look) {
        error = "bad look '" + *v + "': expected sharp, smooth or crt";
        return std::nullopt;
      }
      o.look = *look;
    } else if (arg == "--gpu") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      const auto gpu = GpuNamed(*v);
      if (!gpu) {
        error = "bad choice '" + *v + "' for --gpu: expected auto, on or off";
        return std::nullopt;
      }
      o.gpu = *gpu;
    } else if (arg == "--verbose") {
      o.verbose = true;
    } else if (arg == "--keys") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      auto keys = ParseKeys(*v, error);
      if (!keys) return std::nullopt;
      o.keys.insert(o.keys.end(), keys->begin(), keys->end());
      std::stable_sort(o.keys.begin(), o.keys.end(),
                       [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; });
    } else if (arg == "--shot" || arg == "--shot-look") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      const std::size_t colon = v->find(':');
      if (colon == std::string::npos || colon + 1 == v->size()) {
        error = "bad shot '" + *v + "': expected SECONDS:FILE.png";
        return std::nullopt;
      }
      const auto at = seconds(v->substr(0, colon));
      if (!at) return std::nullopt;
      o.shots.push_back({*at, v->substr(colon + 1), arg == "--shot-look"});
      std::stable_sort(o.shots.begin(), o.shots.end(),
                       [](const Shot& a, const Shot& b) { return a.at < b.at; });
    } else if (arg == "--until") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      o.until = seconds(*v);
      if (!o.until) return std::nullopt;
    } else if (arg == "--record-lossless") {
      o.record_lossless = true;
    } else if (arg == "--record-fps") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      const auto fps = ParseWhole(*v, 1, 1000);
      if (!fps) {
        error = "bad rate '" + *v + "' for --record-fps: expected frames a second from 1 to 1000";
        return std::nullopt;
      }
      o.record_fps = *fps;
    } else if (arg == "--record-size") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      const std::size_t x = v->find('x');
      const auto width = ParseWhole(std::string_view(*v).substr(0, x), 16, 7680);
      const auto height = x == std::string::npos
                              ? std::nullopt
                              : ParseWhole(std::string_view(*v).substr(x + 1), 16, 4320);
      if (!width || !height || *width % 2 || *height % 2) {
        error = "bad size '" + *v + "' for --record-size: expected WxH, even, 16x16 to 7680x4320";
        return std::nullopt;
      }
      o.record_size = {*width, *height};
    } else if (arg == "--drive" || arg == "--music" || arg == "--wav" || arg == "--timing-log" ||
               arg == "--record" || arg == "--capture-dir") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      if (v->empty()) {
        error = "option " + arg + " needs a non-empty value";
        return std::nullopt;
      }
      (arg == "--drive"         ? o.drive
       : arg == "--music"       ? o.music
       : arg == "--wav"         ? o.wav
       : arg == "--record"      ? o.record
       : arg == "--capture-dir" ? o.capture_dir
                                : o.timing_log) = *v;
    } else if (arg == "--scale") {
      const std::string* v = value();
      if (!v) return std::nullopt;
      const auto n = ParseWhole(*v, 1, 16);
      if (!n) {
        error = "bad scale '" + *v + "': expected a whole number from 1 to 16";
        return std::nullopt;
      }
      o.scale = *n;
    } else {
      error = "option " + arg + " is documented but not handled";
      return std::nullopt;
    }
  }
  if (o.record) {
    if (!record::CheckRecording(*o.record, o.record_lossless, o.record_size.width,
                                o.record_size.height, error))
      return std::nullopt;
    if (o.headless && !EndsByItself(o)) {
      error = "a headless recording never ends without --until (or a scripted esc or ctrl-break)";
      return std::nullopt;
    }
  }
  // Combinations that would be dropped without a word.
  if (o.no_player && (o.music || o.wav)) {
    error = std::string(o.music ? "--music" : "--wav") +
            " needs the player, which --no-player leaves out: there is no music";
    return std::nullopt;
  }
  if (o.headless && o.timing_log) {
    error = "--timing-log times the frames a window shows: there is none with --headless";
    return std::nullopt;
  }
  if (o.headless && o.gpu != Gpu::kAuto) {
    error = "--gpu chooses how the window draws its look: there is none with --headless";
    return std::nullopt;
  }
  return o;
}

}  // namespace host
