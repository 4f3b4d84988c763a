#pragma once
// Clock events: things that happen at a virtual time whatever the program is doing (a frame
// ends, the timer fires, a scripted key goes down). The machine runs the due ones as its clock
// passes them, in time order.

#include <cstdint>
#include <functional>
#include <queue>
#include <vector>

#include "pc/clock.h"

namespace pc {

class Scheduler {
 public:
  using Event = std::function<void()>;

  void Schedule(Ticks at, Event event) { queue_.push({at, sequence_++, std::move(event)}); }
  bool empty() const { return queue_.empty(); }
  Ticks next_time() const { return queue_.empty() ? kNever : queue_.top().at; }

  // Takes the earliest event due at or before `now`; false when none is.
  bool PopDue(Ticks now, Ticks& at, Event& event) {
    if (queue_.empty() || queue_.top().at > now) return false;
    at = queue_.top().at;
    event = std::move(const_cast<Entry&>(queue_.top()).event);
    queue_.pop();
    return true;
  }

  static constexpr Ticks kNever = INT64_MAX;

 private:
  struct Entry {
    Ticks at;
    std::uint64_t sequence;  // events due at the same time run in the order they were made
    Event event;
    bool operator>(const Entry& other) const {
      return at != other.at ? at > other.at : sequence > other.sequence;
    }
  };
  std::priority_queue<Entry, std::vector<Entry>, std::greater<>> queue_;
  std::uint64_t sequence_ = 0;
};

}  // namespace pc
