#pragma once
// The keys of every front end (the window, the page, a script) on their way to the emulated
// keyboard, by one rule:
//
// - One key at a time, at least kKeyGap apart, so that a program that reads port 60h once a
//   frame sees every code before the next one replaces it, even when a host delivers a whole
//   burst between two frames.
// - A key stays down at least kMinimumHold: a host's press can be shorter than anything a real
//   keyboard sends (an instant tap from an on-screen key or a remote desktop), and a program that
//   polls the port only every few frames would see just the release.
// - The bytes of one key (E0h before a grey key's code) go kByteGap apart, as a keyboard clocks
//   them out.
// - Keys beyond kMaxWaiting are lost, as when a keyboard's own buffer overflows.

#include <array>
#include <cstdint>
#include <deque>
#include <map>

#include "pc/clock.h"

namespace pc {
class Machine;
}

namespace host {

// The bytes a key sends going down or up: scan code set 1, E0h first for the grey keys.
struct ScanCodes {
  std::array<std::uint8_t, 6> bytes{};
  int count = 0;  // 0: no key
  friend bool operator==(const ScanCodes&, const ScanCodes&) = default;
};

inline constexpr std::uint8_t kExtendedPrefix = 0xe0;

// A key's codes from its make code: `extended` for the grey keys, `release` coming up.
ScanCodes KeyCodes(std::uint8_t make_code, bool extended, bool release);
// Whether the codes bring a key up.
bool IsRelease(const ScanCodes& key);

class KeyQueue {
 public:
  static constexpr pc::Ticks kKeyGap = pc::FromMilliseconds(15);  // a little over a 70 Hz frame
  static constexpr pc::Ticks kMinimumHold = pc::FromMilliseconds(100);
  static constexpr pc::Ticks kByteGap = pc::FromMilliseconds(1);
  static constexpr std::size_t kMaxWaiting = 16;

  explicit KeyQueue(pc::Machine& machine) : machine_(machine) {}
  KeyQueue(const KeyQueue&) = delete;
  KeyQueue& operator=(const KeyQueue&) = delete;

  // False when the key is lost.
  bool Push(const ScanCodes& key);

 private:
  // Which key the codes belong to.
  static int KeyOf(const ScanCodes& key);
  pc::Ticks EarliestFor(const ScanCodes& key) const;
  void SendFront();
  void ScheduleFront();

  pc::Machine& machine_;
  std::deque<ScanCodes> waiting_;
  bool scheduled_ = false;
  pc::Ticks next_free_ = 0;              // when the next key may go
  std::map<int, pc::Ticks> down_since_;  // keys whose make code went and no break yet
};

}  // namespace host
