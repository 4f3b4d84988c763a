#pragma once
// The window's own keys, which a person may rebind: a key with the modifiers held with it, as a
// binding names it ("ctrl+f7", "alt+pause", "volumeup"), and what each one does. The names of
// keys are the window's key names in lower case, of the keys a desktop delivers and a PC
// keyboard may lack; no SDL here, so that a headless build reads the same configuration.

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct KeyCombo {
  static constexpr unsigned kCtrl = 1, kAlt = 2, kShift = 4;
  unsigned modifiers = 0;
  std::string key;  // one of BindableKeys()
  friend bool operator==(const KeyCombo&, const KeyCombo&) = default;
};

enum class WindowAction { kScreenshot, kVideo, kSound, kPause, kVolumeUp, kVolumeDown, kMute };
inline constexpr std::size_t kWindowActions = 7;

// The combinations of each action, by WindowAction.
using KeyBindings = std::array<std::vector<KeyCombo>, kWindowActions>;

std::span<const char* const> BindableKeys();
// "ctrl+f7,ctrl+alt+f5": combinations separated by commas, modifiers (ctrl, alt, shift) and a
// key joined by '+', in any case; "none" for no key. nullopt for anything else, with `bad` the
// combination that is not one.
std::optional<std::vector<KeyCombo>> ParseKeyCombos(std::string_view text, std::string_view& bad);
// As ParseKeyCombos reads it.
std::string KeyComboText(const KeyCombo& combo);

}  // namespace host
