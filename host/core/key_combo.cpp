/*
 * Turns the text of key bindings into modifier bits plus a key name, and back into text. A list is
 * cut at its commas and each piece at its plus signs, and each name must stand in one of two fixed
 * tables. The list is taken whole or refused whole: the first bad piece ends the parse.
 */
#include "host/core/key_combo.h"

#include <algorithm>
#include <cctype>

namespace host {

namespace {

constexpr const char* kKeys[] = {
    "f1",     "f2",   "f3",  "f4",     "f5",       "f6",          "f7",         "f8",
    "f9",     "f10",  "f11", "f12",    "pause",    "printscreen", "scrolllock", "insert",
    "delete", "home", "end", "pageup", "pagedown", "volumeup",    "volumedown", "mute",
    "a",      "b",    "c",   "d",      "e",        "f",           "g",          "h",
    "i",      "j",    "k",   "l",      "m",        "n",           "o",          "p",
    "q",      "r",    "s",   "t",      "u",        "v",           "w",          "x",
    "y",      "z",    "0",   "1",      "2",        "3",           "4",          "5",
    "6",      "7",    "8",   "9",
};

// The order here is the order in which KeyComboText writes the modifiers.
constexpr std::pair<std::string_view, unsigned> kModifiers[] = {
    {"ctrl", KeyCombo::kCtrl}, {"alt", KeyCombo::kAlt}, {"shift", KeyCombo::kShift}};

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: std::tolower is undefined for the negative values a plain
  // char can hold.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// One combination: modifiers, then the key.
std::optional<KeyCombo> ParseCombo(std::string_view text) {
  KeyCombo combo;
  for (;;) {
    const std::size_t plus = text.find('+');
    // Without a plus, `plus` is npos and substr takes all that is left, so the last part must be
    // the key. "ctrl+" leaves an empty part and fails.
    const std::string part = Lower(text.substr(0, plus));
    if (plus == std::string_view::npos) {
      const auto keys = BindableKeys();
      if (std::find(keys.begin(), keys.end(), part) == keys.end()) return std::nullopt;
      combo.key = part;
      return combo;
    }
    const auto modifier = std::find_if(std::begin(kModifiers), std::end(kModifiers),
                                       [&](const auto& m) { return m.first == part; });
    // A modifier given twice, as in "ctrl+ctrl+f7", is refused too.
    if (modifier == std::end(kModifiers) || combo.modifiers & modifier->second) return std::nullopt;
    combo.modifiers |= modifier->second;
    text.remove_prefix(plus + 1);
  }
}

}  // namespace

std::span<const char* const> BindableKeys() {
  return kKeys;
}

std::optional<std::vector<KeyCombo>> ParseKeyCombos(std::string_view text, std::string_view& bad) {
  std::vector<KeyCombo> combos;
  if (Lower(text) == "none") return combos;
  // The `<=` gives an empty last piece its turn: "f1," has size 3 and start reaches 3, so the
  // piece after the comma is read as "" and refused. Empty text fails the same way.
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t comma = std::min(text.find(',', start), text.size());
    const std::string_view item = text.substr(start, comma - start);
    start = comma + 1;
    const auto combo = ParseCombo(item);
    if (!combo) {
      // This views the caller's text, so it is good only as long as that text lives.
      bad = item;
      return std::nullopt;
    }
    // Modifiers compare as bits, so "alt+ctrl+f5" repeats "ctrl+alt+f5" and is dropped.
    if (std::find(combos.begin(), combos.end(), *combo) == combos.end()) combos.push_back(*combo);
  }
  return combos;
}

std::string KeyComboText(const KeyCombo& combo) {
  std::string text;
  for (const auto& [name, bit] : kModifiers)
    if (combo.modifiers & bit) text += std::string(name) + "+";
  return text + combo.key;
}

}  // namespace host
