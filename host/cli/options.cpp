/*
 * Turns command-line words and configuration-file lines into Settings, and Settings into the
 * Options of a run. Both readers look names up in the kOptionDocs table and give a list in the
 * order written; Overlay puts one list over another, and OptionsFrom applies the table's initial
 * values, then the list, through kHandlers, before it checks the combination as a whole. A Setting
 * points at its row of the table, and the row's index ties together the duplicate checks, the
 * merging and getopt_long's return values. A failure travels up as false or nullopt, with the text
 * in `error`. An empty origin marks a setting of the command line, which several checks depend on.
 */
#include "host/cli/options.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <span>
#include <utility>

#include "host/record/format.h"

namespace host {

namespace {

std::span<const OptionDoc> Docs() {
  return {kOptionDocs, kOptionDocCount};
}

// Subtracts pointers, so `doc` has to be the element of kOptionDocs itself: a copy of it would
// give a meaningless index into `seen` or `replaced`.
std::size_t IndexOf(const OptionDoc& doc) {
  return static_cast<std::size_t>(&doc - kOptionDocs);
}

const OptionDoc* FindOption(std::string_view name) {
  for (const OptionDoc& doc : Docs())
    if (name == doc.name) return &doc;
  return nullptr;
}

std::string Dashed(const OptionDoc& doc) {
  return std::string("--") + doc.name;
}

// The options that say what to do instead of a run: never in a configuration file.
bool CommandLineOnly(const OptionDoc& doc) {
  for (const std::string_view name : {"help", "version", "print-config", "no-config"})
    if (name == doc.name) return true;
  return false;
}

// Edits (insertions, deletions, substitutions) from one word to the other.
std::size_t Distance(std::string_view a, std::string_view b) {
  // One row of the edit-distance table is enough: after round i, row[j] is the distance from the
  // first i letters of `a` to the first j of `b`. It starts as the distance from nothing, which is
  // j insertions.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // Kept before row[j] is overwritten, since the next column needs the old value as its
      // diagonal.
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// "unknown option", with the documented one it is most likely a typo of: a start of its name
// or at most two edits away. `dashes` is how the names are written where it was given.
std::string Unknown(std::string_view name, const char* dashes) {
  const OptionDoc* nearest = nullptr;
  // Starting at 3 with a strict comparison lets through distances of at most 2, and the first row
  // of the table wins a tie.
  std::size_t nearest_distance = 3;
  for (const OptionDoc& doc : Docs()) {
    const std::string_view full = doc.name;
    // The start of a name counts as one edit however much is missing, so 'fulls' finds
    // 'fullscreen', five letters longer. An empty name is the start of every name, so it is
    // measured by Distance instead.
    const std::size_t d = !name.empty() && full.starts_with(name) ? 1 : Distance(name, full);
    if (d < nearest_distance) {
      nearest = &doc;
      nearest_distance = d;
    }
  }
  std::string message = "unknown option " + Quoted(dashes + std::string(name));
  if (nearest) message += std::string("; did you mean ") + dashes + nearest->name + "?";
  return message;
}

// An option of one value given a second time: which one was meant cannot be told.
bool Once(const OptionDoc& doc, std::vector<bool>& seen, const std::string& as_given,
          std::string& error) {
  // Flags and repeatable options pass unrecorded. `seen` belongs to one reading of one source, so
  // a file and the command line may both give the same option.
  if (!doc.takes_value || doc.repeatable) return true;
  if (seen[IndexOf(doc)]) {
    error = "option " + as_given + " given twice: it takes one value";
    return false;
  }
  seen[IndexOf(doc)] = true;
  return true;
}

std::string_view Trimmed(std::string_view text) {
  // '\r' counts as blank so that a file with CRLF line ends reads like one with LF.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// A `#` at the start of a line or after a blank starts a comment; one inside a word (a path's
// `a#b`) does not.
std::string_view WithoutComment(std::string_view line) {
  // With `drive = a#b # note` the first # follows a letter and stays; the second follows a blank,
  // so `drive = a#b ` is left, and the caller trims its end.
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t'))
      return line.substr(0, i);
  return line;
}

// Takes the text only if the number fills it and lies from low to high. An empty text or one too
// large for an int fails in from_chars, and '12x' fails because the parse stops before the end.
std::optional<int> ParseWhole(std::string_view text, int low, int high) {
  int n = 0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || ptr != text.data() + text.size() || n < low || n > high)
    return std::nullopt;
  return n;
}

std::optional<double> ParseSeconds(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  // from_chars also reads 'inf' and 'nan', and a NaN would pass both range comparisons, hence
  // isfinite. The limit of a million seconds bounds what is converted to ticks.
  if (ec != std::errc() || ptr != end || !std::isfinite(value) || value < 0 || value > 1e6)
    return std::nullopt;
  return value;
}

std::optional<pc::Ticks> SecondsOf(const Setting& s, const std::string& text, std::string& error) {
  const auto seconds = ParseSeconds(text);
  if (!seconds)
    error = "bad time " + Quoted(text) + " for " + Dashed(*s.option) + ": expected seconds";
  return seconds ? std::optional(pc::FromSeconds(*seconds)) : std::nullopt;
}

// What each option does to the Options, by its long name.
using Apply = bool (*)(Options&, const Setting&, std::string& error);

// The member is a template argument, so each flag gets a plain function of the Apply signature
// that can stand in kHandlers.
template <bool Options::*kFlag>
bool SetFlag(Options& o, const Setting&, std::string&) {
  o.*kFlag = true;
  return true;
}

// A later setting replaces an earlier one. The readers let an empty value through (`drive =` or
// `--drive=`), so it is refused here.
template <std::optional<std::string> Options::*kPath>
bool SetPath(Options& o, const Setting& s, std::string& error) {
  if (s.value.empty()) {
    error = "option " + Dashed(*s.option) + " needs a non-empty value";
    return false;
  }
  o.*kPath = s.value;
  return true;
}

bool AddKeys(Options& o, const Setting& s, std::string& error) {
  auto keys = ParseKeys(s.value, error);
  if (!keys) return false;
  // Appends, so that several settings add up. Each list arrives sorted by itself, but their
  // concatenation need not be, which is why OptionsFrom sorts again.
  o.keys.insert(o.keys.end(), keys->begin(), keys->end());  // put in time order once, at the end
  return true;
}

// A name that says PNG, or what is no file to be named (a device, a FIFO) and takes the bytes.
bool PngName(const std::string& path) {
  // Compares the last four characters in lower case, so 'A.PNG' passes. The cast to unsigned char
  // matters because tolower is undefined for negative values.
  std::string tail = path.size() >= 4 ? path.substr(path.size() - 4) : "";
  std::transform(tail.begin(), tail.end(), tail.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  return tail == ".png" ||
         (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
          !std::filesystem::is_directory(status));
}

template <bool kWithLook>
bool AddShot(Options& o, const Setting& s, std::string& error) {
  // Splits at the first colon, so the path may hold others: '2.5:a:b.png' is the time 2.5 and the
  // file 'a:b.png'. A colon at the end leaves no file name and is refused.
  const std::size_t colon = s.value.find(':');
  if (colon == std::string::npos || colon + 1 == s.value.size()) {
    error = "bad shot " + Quoted(s.value) + ": expected SECONDS:FILE.png";
    return false;
  }
  const auto at = SecondsOf(s, s.value.substr(0, colon), error);
  if (!at) return false;
  const std::string path = s.value.substr(colon + 1);
  if (!PngName(path)) {
    error = "bad shot " + Quoted(path) + ": a shot is PNG, and its name ends in .png";
    return false;
  }
  o.shots.push_back({*at, path, kWithLook});
  return true;
}

bool SetUntil(Options& o, const Setting& s, std::string& error) {
  o.until = SecondsOf(s, s.value, error);
  return o.until.has_value();
}

bool SetLook(Options& o, const Setting& s, std::string& error) {
  const auto look = LookNamed(s.value);
  if (!look) error = "bad look " + Quoted(s.value) + ": expected sharp, smooth or crt";
  // A bad name leaves the look as it was; the false returned makes OptionsFrom give up the Options
  // anyway.
  o.look = look.value_or(o.look);
  return look.has_value();
}

bool SetGpu(Options& o, const Setting& s, std::string& error) {
  const auto gpu = GpuNamed(s.value);
  if (!gpu) error = "bad choice " + Quoted(s.value) + " for --gpu: expected auto, on or off";
  o.gpu = gpu.value_or(o.gpu);
  return gpu.has_value();
}

// Writes the same field as SetLook but is another option, so Overlay keeps both and the later one
// decides: `look = crt` in a file and --sharp on the command line give sharp.
bool SetSharp(Options& o, const Setting&, std::string&) {
  o.look = Look::kSharp;
  return true;
}

bool SetScale(Options& o, const Setting& s, std::string& error) {
  const auto n = ParseWhole(s.value, 1, 16);
  if (!n) error = "bad scale " + Quoted(s.value) + ": expected a whole number from 1 to 16";
  // The 0 is stored only on failure, when the Options are dropped; an accepted scale is at least
  // 1.
  o.scale = n.value_or(0);
  return n.has_value();
}

bool SetRecordFps(Options& o, const Setting& s, std::string& error) {
  const auto fps = ParseWhole(s.value, 1, 1000);
  if (!fps)
    error = "bad rate " + Quoted(s.value) +
            " for --record-fps: expected frames a second from 1 to 1000";
  o.record_fps = fps.value_or(0);
  return fps.has_value();
}

bool SetRecordQuality(Options& o, const Setting& s, std::string& error) {
  for (const record::QualityLevel& level : record::kQualities)
    if (s.value == level.name) {
      // The position in kQualities becomes the enum value, so that table has to stay in the order
      // of record::Quality.
      o.record_quality = static_cast<record::Quality>(&level - record::kQualities);
      return true;
    }
  error = "bad quality " + Quoted(s.value) + " for --record-quality: expected low, medium or high";
  return false;
}

bool SetRecordSize(Options& o, const Setting& s, std::string& error) {
  const std::string_view v = s.value;
  const std::size_t x = v.find('x');
  const auto width = ParseWhole(v.substr(0, x), 16, 7680);
  // '640x480' splits at index 3. Without an 'x' the height is nullopt, whatever the width parsed
  // to; a second 'x', as in '640x480x2', stays in the height's text and fails there.
  const auto height = x == std::string::npos ? std::nullopt : ParseWhole(v.substr(x + 1), 16, 4320);
  // The tests for a missing value come first, so the remainders are taken only of numbers that are
  // there.
  if (!width || !height || *width % 2 || *height % 2) {
    error = "bad size " + Quoted(v) + " for --record-size: expected WxH, even, 16x16 to 7680x4320";
    return false;
  }
  o.record_size = {*width, *height};
  return true;
}

template <WindowAction kAction>
bool SetBinding(Options& o, const Setting& s, std::string& error) {
  std::string_view bad;
  auto combos = ParseKeyCombos(s.value, bad);
  if (!combos) {
    error = "bad key " + Quoted(bad) + " for " + Dashed(*s.option) +
            ": expected keys like ctrl+f7 (see --help), or none";
    return false;
  }
  // Replaces the action's whole list, so keys bound by an initial value do not survive beside the
  // user's own.
  o.bindings[static_cast<std::size_t>(kAction)] = std::move(*combos);
  return true;
}

bool SetVolume(Options& o, const Setting& s, std::string& error) {
  const auto n = ParseWhole(s.value, 0, 100);
  if (!n) error = "bad volume " + Quoted(s.value) + ": expected a whole number from 0 to 100";
  o.volume = n.value_or(o.volume);
  return n.has_value();
}

// Ties a documented name to its effect, by a linear search for the exact name. An option added to
// kOptionDocs needs a row here too, or ApplySetting refuses it when it is used.
constexpr std::pair<std::string_view, Apply> kHandlers[] = {
    {"headless", SetFlag<&Options::headless>},
    {"keys", AddKeys},
    {"shot", AddShot<false>},
    {"shot-look", AddShot<true>},
    {"drive", SetPath<&Options::drive>},
    {"until", SetUntil},
    {"no-player", SetFlag<&Options::no_player>},
    {"music", SetPath<&Options::music>},
    {"wav", SetPath<&Options::wav>},
    {"record", SetPath<&Options::record>},
    {"record-lossless", SetFlag<&Options::record_lossless>},
    {"record-fps", SetRecordFps},
    {"record-size", SetRecordSize},
    {"record-quality", SetRecordQuality},
    {"capture-dir", SetPath<&Options::capture_dir>},
    {"console", SetFlag<&Options::console>},
    {"border", SetFlag<&Options::border>},
    {"scale", SetScale},
    {"fullscreen", SetFlag<&Options::fullscreen>},
    {"integer-scale", SetFlag<&Options::integer_scale>},
    {"look", SetLook},
    {"sharp", SetSharp},
    {"gpu", SetGpu},
    {"verbose", SetFlag<&Options::verbose>},
    {"timing-log", SetPath<&Options::timing_log>},
    {"screenshot-key", SetBinding<WindowAction::kScreenshot>},
    {"video-key", SetBinding<WindowAction::kVideo>},
    {"sound-key", SetBinding<WindowAction::kSound>},
    {"pause-key", SetBinding<WindowAction::kPause>},
    {"volume-up-key", SetBinding<WindowAction::kVolumeUp>},
    {"volume-down-key", SetBinding<WindowAction::kVolumeDown>},
    {"mute-key", SetBinding<WindowAction::kMute>},
    {"volume", SetVolume},
    {"help", SetFlag<&Options::help>},
    {"version", SetFlag<&Options::version>},
    {"print-config", SetFlag<&Options::print_config>},
    {"no-config", SetFlag<&Options::no_config>},
};

bool ApplySetting(Options& o, const Setting& s, std::string& error) {
  for (const auto& [name, apply] : kHandlers)
    if (name == s.option->name) {
      if (apply(o, s, error)) return true;
      // Puts the place before the message, as in "/etc/ruvadoru.conf:3: bad volume '200'...". A
      // command-line setting has no origin, and its message stands alone.
      if (!s.origin.empty()) error = s.origin + ": " + error;
      return false;
    }
  error = "option " + Dashed(*s.option) + " is documented but not handled";
  return false;
}

// Whether the command line gives the option. A configuration file's setting that a run has no
// use for (a window's key, headless) is a standing preference, not a mistake of this run.
bool Given(const std::vector<Setting>& settings, std::string_view name) {
  // Only the command line's settings have an empty origin; those of a file carry 'file:line', so
  // they do not match here.
  return std::any_of(settings.begin(), settings.end(), [name](const Setting& s) {
    return s.origin.empty() && name == s.option->name;
  });
}

// A run that nothing ends: no time limit, no key that ends the intro.
bool EndsByItself(const Options& o) {
  // True when the run does end: either a time limit is set or the scripted keys hold an esc press
  // or a Ctrl-Break.
  return o.until || FirstEndingKey(o.keys);
}

// Two of the host's outputs on one file would leave only the later one. Devices and FIFOs
// (/dev/null, a pipe) take what they are given.
bool OutputsApart(const Options& o, std::string& error) {
  // `outputs` and `seen` run in step, so that an index into `seen` names the option that wrote the
  // path. Each shot has its own entry, so two shots to one file are refused as well.
  std::vector<std::pair<std::string, std::string>> outputs;  // option, path
  if (o.record) outputs.emplace_back("--record", *o.record);
  if (o.wav) outputs.emplace_back("--wav", *o.wav);
  if (o.timing_log) outputs.emplace_back("--timing-log", *o.timing_log);
  for (const Shot& shot : o.shots)
    outputs.emplace_back(shot.with_look ? "--shot-look" : "--shot", shot.path);
  std::vector<std::filesystem::path> seen;
  for (const auto& [option, path] : outputs) {
    std::error_code ec;
    const auto status = std::filesystem::status(path, ec);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
      // An empty placeholder keeps the two lists in step; the comparison below skips it.
      seen.emplace_back();
      continue;
    }
    // Makes different spellings of one file equal, such as 'out.wav' and './out.wav', even if the
    // file does not exist yet. A path that cannot be resolved comes back empty and is left out of
    // the comparison.
    seen.push_back(std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec));
    for (std::size_t i = 0; i + 1 < seen.size(); ++i)
      if (!seen[i].empty() && seen[i] == seen.back()) {
        error = outputs[i].first + " and " + option + " both write " + Quoted(path);
        return false;
      }
  }
  return true;
}

// The recording's own settings, with one, or given without one.
bool RecordingSettings(const Options& o, const std::vector<Setting>& settings, std::string& error) {
  // Lossless counts from wherever it was set, the quality only from the command line. A file's
  // record-quality therefore does not stand in the way of --record-lossless, but a file's
  // record-lossless does conflict with --record-quality.
  if (o.record_lossless && Given(settings, "record-quality")) {
    error = "--record-quality is for a lossy recording, not --record-lossless";
    return false;
  }
  if (o.record) {
    if (record::CheckRecording(*o.record, o.record_lossless, o.record_size.width,
                               o.record_size.height, error))
      return true;
    // CheckRecording's message gets the path in front, so its text is read before `error` is
    // assigned anew.
    error = Quoted(*o.record) + ": " + error;
    return false;
  }
  // In a window they set what the video key records.
  if (!o.headless) return true;
  // Looks at the command line only: a file may hold these settings for other runs.
  for (const char* name : {"record-lossless", "record-fps", "record-size", "record-quality"})
    if (Given(settings, name)) {
      error = std::string("--") + name +
              " sets the recording, and a headless run without --record has none";
      return false;
    }
  return true;
}

// The window's own settings given to a run without one.
bool WindowSettings(const Options& o, const std::vector<Setting>& settings, std::string& error) {
  if (!o.headless) return true;
  // The second text completes the message after the option's name: '--volume is the window's:
  // there is none with --headless'. A new option that needs the window belongs in this list.
  static const std::pair<const char*, const char*> kWindowOnly[] = {
      {"timing-log", "times the frames a window shows"},
      {"fullscreen", "starts the window in full screen"},
      {"capture-dir", "is where the window's capture keys write"},
      {"volume", "is the window's"},
      {"screenshot-key", "is the window's"},
      {"video-key", "is the window's"},
      {"sound-key", "is the window's"},
      {"pause-key", "is the window's"},
      {"volume-up-key", "is the window's"},
      {"volume-down-key", "is the window's"},
      {"mute-key", "is the window's"},
      {"gpu", "chooses how the window draws its look"},
  };
  for (const auto& [name, what] : kWindowOnly)
    if (Given(settings, name)) {
      error = std::string("--") + name + " " + what + ": there is none with --headless";
      return false;
    }
  return true;
}

// A key of two actions would do only one; Ctrl+Pause is Ctrl-Break.
bool BindingsApart(const Options& o, std::string& error) {
  // Indexed by WindowAction, as o.bindings is, so the names have to follow the enum's order.
  static const char* const kOptions[kWindowActions] = {
      "--screenshot-key", "--video-key",       "--sound-key", "--pause-key",
      "--volume-up-key",  "--volume-down-key", "--mute-key"};
  for (std::size_t a = 0; a < kWindowActions; ++a)
    for (const KeyCombo& combo : o.bindings[a]) {
      if (combo == KeyCombo{KeyCombo::kCtrl, "pause"}) {
        error = std::string(kOptions[a]) + " cannot take ctrl+pause: it is Ctrl-Break for DOS";
        return false;
      }
      // Comparing only with earlier actions tests each pair once. Keys from the table's initial
      // values count too, so a key given to one action may clash with another action the user
      // never mentioned.
      for (std::size_t b = 0; b < a; ++b)
        if (std::find(o.bindings[b].begin(), o.bindings[b].end(), combo) != o.bindings[b].end()) {
          error = KeyComboText(combo) + " is bound by both " + kOptions[b] + " and " + kOptions[a];
          return false;
        }
    }
  return true;
}

// Combinations that would be dropped without a word, or never end.
bool CheckCombinations(const Options& o, const std::vector<Setting>& settings, std::string& error) {
  if (!RecordingSettings(o, settings, error)) return false;
  // A headless run with neither player nor recording may go without an end; with either of them it
  // needs one.
  if (o.headless && (o.record || !o.no_player) && !EndsByItself(o)) {
    error = std::string("a headless ") + (o.record ? "recording" : "run") +
            " never ends without --until (or a scripted esc or ctrl-break)";
    return false;
  }
  if (o.no_player && (o.music || o.wav)) {
    error = std::string(o.music ? "--music" : "--wav") +
            " needs the player, which --no-player leaves out: there is no music";
    return false;
  }
  return WindowSettings(o, settings, error) && BindingsApart(o, error) && OutputsApart(o, error);
}

// getopt_long's view of the documented options: a long option's value is its index past
// kLong, a letter's the letter.
struct GetoptTable {
  // Above every character value, so a long option's value cannot be mistaken for a letter, or for
  // the '?' and ':' that getopt_long returns on errors. The option at index 3 has the value 259.
  static constexpr int kLong = 256;
  std::vector<option> longs;
  std::string letters = "+:";  // no operands to move over; ':' marks a missing value

  static const GetoptTable& Get() {
    static const GetoptTable table;
    return table;
  }
  static const OptionDoc* DocOf(int value) {
    if (value >= kLong) return &kOptionDocs[value - kLong];
    // An option without a letter holds 0 there, and optopt is 0 after an unknown long name.
    // Without the test for 0 that name would match the first option that has no letter.
    for (const OptionDoc& doc : Docs())
      if (value != 0 && value == doc.letter) return &doc;
    return nullptr;
  }

 private:
  GetoptTable() {
    for (const OptionDoc& doc : Docs()) {
      // With a null flag pointer getopt_long returns the last field itself, which DocOf turns back
      // into the row of the table.
      longs.push_back({doc.name, doc.takes_value ? required_argument : no_argument, nullptr,
                       kLong + static_cast<int>(IndexOf(doc))});
      if (doc.letter) letters += std::string(1, doc.letter) + (doc.takes_value ? ":" : "");
    }
    // getopt_long finds the end of the array by an entry of zeros.
    longs.push_back({});
  }
};

// The arguments as getopt_long takes them: writable words after a program name.
class ArgumentVector {
 public:
  // The pointers lead into program_ and words_, so neither may change after this and the object
  // must stay where it is: a copy's pointers would still lead into the original.
  explicit ArgumentVector(const std::vector<std::string>& args) : words_(args) {
    pointers_.push_back(program_.data());
    for (std::string& word : words_) pointers_.push_back(word.data());
    pointers_.push_back(nullptr);
  }
  // Leaves out the closing null pointer, as argc does.
  int count() const { return static_cast<int>(pointers_.size()) - 1; }
  char** data() { return pointers_.data(); }
  std::string_view word(int i) const { return i < count() ? pointers_[i] : ""; }

 private:
  std::string program_ = "ruvadoru";
  std::vector<std::string> words_;
  std::vector<char*> pointers_;
};

// What getopt_long's `value` for `word` gives: a setting, or nullopt with `error`. `by_long`:
// getopt_long took it for a long option.
std::optional<Setting> SettingOf(int value, std::string_view word, bool by_long,
                                 std::vector<bool>& seen, std::string& error) {
  const bool dashed = word.starts_with("--");
  // For '--volume=50' the '=' is at 8, so six characters from 2 on give 'volume'; without a '='
  // the count is huge and substr stops at the end. The word has at least two characters, as
  // getopt_long reports an option only for a dash with something after it.
  const std::string_view name = word.substr(2, word.find('=') - 2);
  // After an error the return value says only what went wrong; the option concerned is in optopt.
  const OptionDoc* doc = GetoptTable::DocOf(value == '?' || value == ':' ? optopt : value);
  if (!doc) {
    error = dashed ? Unknown(name, "--") : "unknown option " + Quoted("-" + std::string(1, optopt));
    return std::nullopt;
  }
  const std::string as_given = dashed ? Dashed(*doc) : "-" + std::string(1, doc->letter);
  // The option is known here, so '?' can only mean a value given to a flag, as in '--help=x'; ':'
  // is a value left out.
  if (value == '?' || value == ':') {
    error = "option " + as_given + (value == '?' ? " takes no value" : " needs a value");
    return std::nullopt;
  }
  // getopt_long takes the start of a name for the name; an added option could change what a
  // script's abbreviation means, so only whole names are taken.
  if (by_long && name != doc->name) {
    error = Unknown(name, "--");
    return std::nullopt;
  }
  if (!Once(*doc, seen, as_given, error)) return std::nullopt;
  // optarg is null for a flag, whose value is then empty. The empty origin marks the setting as
  // the command line's.
  return Setting{doc, optarg ? optarg : "", ""};
}

}  // namespace

// Keeps a message on one line and control codes out of the terminal. A backslash is doubled, so
// that a typed \n can be told from a real line break.
std::string Quoted(std::string_view text) {
  std::string quoted = "'";
  for (std::size_t i = 0; i < text.size(); ++i) {
    // As a signed char, a byte from 0x80 up would be negative and be escaped as a control
    // character, which would spoil UTF-8 names.
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 controls are two bytes in UTF-8, C2 80 to C2 9F.
    const bool c1 = c == 0xc2 && i + 1 < text.size() &&
                    (static_cast<unsigned char>(text[i + 1]) & 0xe0) == 0x80;
    if (c == '\n') {
      quoted += "\\n";
    } else if (c == '\t') {
      quoted += "\\t";
    } else if (c < 0x20 || c == 0x7f || c1) {
      char hex[8];
      // For a C1 control the ++i takes the second byte, so that C2 85 appears as \x85 and is not
      // visited again.
      std::snprintf(hex, sizeof hex, "\\x%02x", c1 ? static_cast<unsigned char>(text[++i]) : c);
      quoted += hex;
    } else if (c == '\\') {
      quoted += "\\\\";
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "'";
}

// getopt_long keeps its place in global variables, so two readings must not run at the same time.
std::optional<std::vector<Setting>> ReadCommandLine(const std::vector<std::string>& args,
                                                    std::string& error) {
  ArgumentVector argv(args);
  std::vector<Setting> settings;
  std::vector<bool> seen(kOptionDocCount);
  // Silences getopt_long's own messages; SettingOf words them instead.
  opterr = 0;
  optind = 0;  // glibc starts over
  for (;;) {
    // The word that getopt_long reads now: the option, maybe with its value after a '='.
    const std::string_view word = argv.word(std::max(optind, 1));
    int index = -1;
    const int value = getopt_long(argv.count(), argv.data(), GetoptTable::Get().letters.c_str(),
                                  GetoptTable::Get().longs.data(), &index);
    if (value == -1) break;
    const auto setting = SettingOf(value, word, index >= 0, seen, error);
    if (!setting) return std::nullopt;
    settings.push_back(*setting);
  }
  // Reading stops at the first word that is no option or after a '--', so whatever is left is an
  // operand.
  if (optind < argv.count()) {
    error = "unexpected argument " + Quoted(argv.word(optind)) + ": the options take no operands";
    return std::nullopt;
  }
  return settings;
}

std::optional<std::vector<Setting>> ReadConfiguration(std::string_view text,
                                                      const std::string& file, std::string& error) {
  std::vector<Setting> settings;
  // New for each file, so a later file may give again what an earlier one set.
  std::vector<bool> seen(kOptionDocCount);
  std::size_t number = 0;
  for (std::size_t start = 0; start < text.size();) {
    // The last line may lack its '\n': the end of the text then closes it, and `start` passes the
    // size and ends the loop.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    const std::string_view line = Trimmed(WithoutComment(text.substr(start, end - start)));
    start = end + 1;
    // Counted before blank lines are skipped, so the number matches what an editor shows.
    const std::string origin = file + ":" + std::to_string(++number);
    if (line.empty()) continue;
    // Splits at the first '=', so a value may hold more of them. `volume = 50 # half` gives the
    // name 'volume' and the value '50'.
    const std::size_t equals = line.find('=');
    const std::string_view name = Trimmed(line.substr(0, equals));
    const OptionDoc* doc = FindOption(name);
    if (!doc) {
      error = origin + ": " + Unknown(name, "");
    } else if (CommandLineOnly(*doc)) {
      error = origin + ": " + doc->name + " is for the command line, not a setting";
    } else if (doc->takes_value && equals == std::string_view::npos) {
      error = origin + ": " + doc->name + " needs a value, as '" + doc->name + " = VALUE'";
    } else if (!doc->takes_value && equals != std::string_view::npos) {
      error = origin + ": " + doc->name + " takes no value: a flag is its name alone";
    } else if (Once(*doc, seen, doc->name, error)) {
      const std::string_view value =
          equals == std::string_view::npos ? "" : Trimmed(line.substr(equals + 1));
      settings.push_back({doc, std::string(value), origin});
      // The one way on to the next line; each other branch has set `error` and falls through to
      // the return.
      continue;
    } else {
      error = origin + ": " + error;
    }
    return std::nullopt;
  }
  return settings;
}

// Replaces by option, not by value: if `under` has two shots and `over` has one, only the one
// remains. What is kept from `under` comes first, so `over` is applied last.
std::vector<Setting> Overlay(const std::vector<Setting>& under, const std::vector<Setting>& over) {
  std::vector<bool> replaced(kOptionDocCount);
  for (const Setting& s : over) replaced[IndexOf(*s.option)] = true;
  std::vector<Setting> merged;
  for (const Setting& s : under)
    if (!replaced[IndexOf(*s.option)]) merged.push_back(s);
  merged.insert(merged.end(), over.begin(), over.end());
  return merged;
}

std::optional<Options> OptionsFrom(const std::vector<Setting>& settings, std::string& error) {
  Options o;
  // Initial values pass through the same handlers as a user's, before them, so that a given
  // setting overwrites them. One that its handler refuses fails the call, as coming from 'the
  // default'.
  for (const OptionDoc& doc : Docs())
    if (doc.initial && !ApplySetting(o, {&doc, doc.initial, "the default"}, error))
      return std::nullopt;
  for (const Setting& s : settings)
    if (!ApplySetting(o, s, error)) return std::nullopt;
  // Stable, so events at the same time keep the order in which they were given. CheckCombinations
  // runs after this.
  std::stable_sort(o.keys.begin(), o.keys.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; });
  std::stable_sort(o.shots.begin(), o.shots.end(),
                   [](const Shot& a, const Shot& b) { return a.at < b.at; });
  // These ask for a text, not a run, so clashing run settings do not keep it from being shown. A
  // malformed value has already failed above.
  if (o.help || o.version || o.print_config) return o;
  if (!CheckCombinations(o, settings, error)) return std::nullopt;
  return o;
}

// Writes the settings it is given in the line form that ReadConfiguration takes, a flag as its
// bare name. The table's initial values are not in that list, so they do not appear.
std::string ConfigurationText(const std::vector<Setting>& settings) {
  std::string text;
  for (const Setting& s : settings)
    if (!CommandLineOnly(*s.option))
      text += std::string(s.option->name) + (s.option->takes_value ? " = " + s.value : "") + "\n";
  return text;
}

// Works on the command line alone; no configuration file is read.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  const auto settings = ReadCommandLine(args, error);
  if (!settings) return std::nullopt;
  return OptionsFrom(*settings, error);
}

// Names match in lower case only; ParseKeys lowers them before it asks.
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
      // Codes run on along a row, so the position is added to the first: 'e' is at 2 in its row
      // and gives 0x10 + 2 = 0x12, '0' is at 9 and gives 0x0b.
      if (at != std::string_view::npos) return static_cast<std::uint8_t>(first + at);
    }
  }
  return std::nullopt;
}

// Returns the first match in list order, which is the earliest only if the list is sorted by time.
// Releasing esc does not count.
std::optional<pc::Ticks> FirstEndingKey(const std::vector<KeyEvent>& keys) {
  const auto key = std::find_if(keys.begin(), keys.end(), [](const KeyEvent& k) {
    return k.kind == KeyEvent::Kind::kBreak ||
           (k.kind == KeyEvent::Kind::kPress && k.scan_code == *ScanCodeOf("esc"));
  });
  return key == keys.end() ? std::nullopt : std::optional(key->at);
}

std::optional<std::vector<KeyEvent>> ParseKeys(const std::string& list, std::string& error) {
  std::vector<KeyEvent> events;
  std::size_t start = 0;
  // `<=` lets an empty item at the end be seen, so an empty list and a trailing comma are both
  // refused instead of passing unnoticed.
  while (start <= list.size()) {
    const std::size_t comma = std::min(list.find(',', start), list.size());
    const std::string item = list.substr(start, comma - start);
    start = comma + 1;
    const std::size_t at = item.rfind('@');
    const auto seconds = at == std::string::npos ? std::nullopt : ParseSeconds(item.substr(at + 1));
    if (!seconds) {
      error = "bad key " + Quoted(item) + ": expected KEY@SECONDS";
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
    // 'a+@1' is a press alone and 'a-@2' a release alone; 'a@1' is a press at 1 and a release
    // kKeyHold later.
    char suffix = 0;
    if (!name.empty() && (name.back() == '+' || name.back() == '-')) {
      suffix = name.back();
      name.pop_back();
    }
    if (name == "ctrl-break") {
      error = "bad key " + Quoted(item) + ": Ctrl-Break is a press only, as ctrl-break@SECONDS";
      return std::nullopt;
    }
    const auto code = ScanCodeOf(name);
    if (!code) {
      error = "unknown key " + Quoted(name);
      return std::nullopt;
    }
    if (suffix != '-') events.push_back({time, KeyEvent::Kind::kPress, *code});
    if (suffix != '+')
      events.push_back({suffix == '-' ? time : time + kKeyHold, KeyEvent::Kind::kRelease, *code});
  }
  // A release is stored right after its press, though another key's press may come before it in
  // time, as in 'a@1,b@1'.
  std::stable_sort(events.begin(), events.end(),
                   [](const KeyEvent& a, const KeyEvent& b) { return a.at < b.at; });
  return events;
}

}  // namespace host
