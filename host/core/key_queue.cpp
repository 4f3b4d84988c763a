/*
 * Passes queued keys to the machine's keyboard in the order they came, spacing them in virtual
 * time. Push stores a key and, when no timer is pending, ScheduleFront either sends it at once or
 * sets a timer; SendFront then sends it and arranges the next. At most one such timer is pending
 * at a time, which `scheduled_` records.
 */
#include "host/core/key_queue.h"

#include <algorithm>

#include "pc/keyboard.h"
#include "pc/machine.h"

namespace host {

namespace {

constexpr std::uint8_t kPausePrefix = 0xe1;  // the Pause key: a make sequence and no break

bool IsExtended(const ScanCodes& key) {
  return key.count >= 2 && key.bytes[0] == kExtendedPrefix;
}

// The key's own code, after any E0h.
std::uint8_t CodeOf(const ScanCodes& key) {
  return key.bytes[IsExtended(key) ? 1 : 0];
}

}  // namespace

ScanCodes KeyCodes(std::uint8_t make_code, bool extended, bool release) {
  const auto code = static_cast<std::uint8_t>(release ? make_code | pc::scan::kBreakBit
                                                      : make_code & ~pc::scan::kBreakBit);
  if (extended) return {{kExtendedPrefix, code}, 2};
  return {{code}, 1};
}

// Bit 0x100 keeps a grey key apart from the plain key with the same code, and 0x200 lies outside
// both ranges.
int KeyQueue::KeyOf(const ScanCodes& key) {
  if (key.bytes[0] == kPausePrefix) return 0x200;
  return (IsExtended(key) ? 0x100 : 0) | (CodeOf(key) & ~pc::scan::kBreakBit);
}

bool IsRelease(const ScanCodes& key) {
  return key.bytes[0] != kPausePrefix && (CodeOf(key) & pc::scan::kBreakBit) != 0;
}

bool KeyQueue::Push(const ScanCodes& key) {
  if (key.count <= 0 || waiting_.size() >= kMaxWaiting) return false;
  waiting_.push_back(key);
  if (!scheduled_) ScheduleFront();
  return true;
}

// A press sent at 0 ms whose release is pushed at 5 ms: the gap allows 15 ms, the hold 100 ms, so
// the release goes at 100 ms. Keys behind it wait as well.
pc::Ticks KeyQueue::EarliestFor(const ScanCodes& key) const {
  pc::Ticks at = std::max(machine_.now(), next_free_);
  if (IsRelease(key))
    if (const auto down = down_since_.find(KeyOf(key)); down != down_since_.end())
      at = std::max(at, down->second + kMinimumHold);
  return at;
}

void KeyQueue::ScheduleFront() {
  const pc::Ticks at = EarliestFor(waiting_.front());
  if (at <= machine_.now()) {
    SendFront();
    return;
  }
  scheduled_ = true;
  machine_.Schedule(at, [this] {
    // Cleared before sending, because SendFront may set the next timer and its flag must stand.
    scheduled_ = false;
    SendFront();
  });
}

void KeyQueue::SendFront() {
  const ScanCodes key = waiting_.front();
  waiting_.pop_front();
  const pc::Ticks now = machine_.now();
  if (IsRelease(key))
    down_since_.erase(KeyOf(key));
  else
    down_since_.emplace(KeyOf(key), now);  // a typematic repeat keeps the first press's time
  next_free_ = now + kKeyGap;
  machine_.PressKey(key.bytes[0]);
  // Six bytes at most put the last one 5 ms after the first, inside the 15 ms gap, so the bytes of
  // two keys never mix.
  for (int i = 1; i < key.count; ++i)
    machine_.Schedule(now + i * kByteGap, [this, byte = key.bytes[i]] { machine_.PressKey(byte); });
  if (!waiting_.empty()) ScheduleFront();
}

}  // namespace host
