// The one key rule, as a program sees it that polls port 60h every 0.1 ms: keys a front end
// queues in one burst at a frame arrive one at a time, each held long enough, their bytes spaced
// as a keyboard clocks them out; and the intro itself, which reads the port only every few frames,
// sees even an instant tap.

#include "host/core/key_queue.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "host/core/assembly.h"
#include "pc/machine.h"
#include "tests/support/temp_folder.h"

namespace {

using host::KeyCodes;
using host::KeyQueue;
using host::ScanCodes;

constexpr std::uint8_t kEsc = 0x01;
constexpr std::uint8_t kA = 0x1e;
constexpr std::uint8_t kRight = 0x4d;  // a grey key: E0h first

struct Seen {
  pc::Ticks at;
  std::uint8_t code;
};

// Queues `keys` at the first frame after `at`.
class Typist : public host::FrontEnd {
 public:
  Typist(pc::Ticks at, std::vector<ScanCodes> keys) : at_(at), keys_(std::move(keys)) {}
  void OnFrame(host::RunControl& run, const pc::Frame&) override {
    if (done_ || run.now() < at_) return;
    done_ = true;
    for (const ScanCodes& key : keys_) run.QueueKey(key);
  }
  bool wants_pictures() const override { return false; }

 private:
  pc::Ticks at_;
  std::vector<ScanCodes> keys_;
  bool done_ = false;
};

// Every byte the keyboard puts on port 60h in the first second, by a program that polls it.
std::vector<Seen> Polled(std::vector<ScanCodes> keys) {
  test_support::TempFolder drive;
  host::AssemblyConfig config;
  config.drive = drive.path();
  config.music.source = host::MusicChoice::Source::kNone;
  host::Assembly pc(config);
  pc::Machine& m = pc.machine();
  std::vector<Seen> seen;
  Typist typist(pc::FromMilliseconds(100), std::move(keys));
  pc.Run(typist, [&] {
    std::uint8_t last = 0;
    while (m.now() < pc::FromSeconds(1)) {
      const std::uint8_t code = m.In(0x60);
      if (code != last) seen.push_back({m.now(), code});
      last = code;
      m.Charge(pc::FromMicroseconds(100));
    }
  });
  return seen;
}

double Ms(pc::Ticks t) {
  return pc::ToSeconds(t) * 1000;
}

TEST(KeyQueue, ABurstArrivesOneKeyAtATimeEachHeldAndItsBytesAMillisecondApart) {
  const std::vector<Seen> seen =
      Polled({KeyCodes(kA, false, false), KeyCodes(kA, false, true), KeyCodes(kRight, true, false),
              KeyCodes(kRight, true, true)});
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].code, kA);
  EXPECT_EQ(seen[1].code, kA | 0x80);
  EXPECT_EQ(seen[2].code, host::kExtendedPrefix);
  EXPECT_EQ(seen[3].code, kRight);
  EXPECT_EQ(seen[4].code, host::kExtendedPrefix);
  EXPECT_EQ(seen[5].code, kRight | 0x80);
  // The release waits for the minimum hold; the next key for the gap after it.
  EXPECT_NEAR(Ms(seen[1].at - seen[0].at), Ms(KeyQueue::kMinimumHold), 0.2);
  EXPECT_NEAR(Ms(seen[2].at - seen[1].at), Ms(KeyQueue::kKeyGap), 0.2);
  EXPECT_NEAR(Ms(seen[3].at - seen[2].at), Ms(KeyQueue::kByteGap), 0.2);
  EXPECT_NEAR(Ms(seen[4].at - seen[2].at), Ms(KeyQueue::kMinimumHold), 0.2);
  EXPECT_NEAR(Ms(seen[5].at - seen[4].at), Ms(KeyQueue::kByteGap), 0.2);
}

TEST(KeyQueue, DifferentKeysGoAGapApartAndThoseBeyondTheBufferAreLost) {
  std::vector<ScanCodes> burst;
  for (std::uint8_t code = 0x10; code < 0x10 + KeyQueue::kMaxWaiting + 4; ++code)
    burst.push_back(KeyCodes(code, false, false));
  const std::vector<Seen> seen = Polled(burst);
  // The first goes at once; kMaxWaiting wait behind it.
  ASSERT_EQ(seen.size(), KeyQueue::kMaxWaiting + 1);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].code, 0x10 + i);
    if (i > 0) {
      EXPECT_NEAR(Ms(seen[i].at - seen[i - 1].at), Ms(KeyQueue::kKeyGap), 0.2);
    }
  }
}

// Esc pressed and released within one frame, or held 15 or 50 ms: the intro ends at once each
// time, though it reads port 60h only about every third frame.
TEST(KeyQueue, TheIntroSeesAnInstantTap) {
  for (const double hold_ms : {0.0, 15.0, 50.0}) {
    SCOPED_TRACE(hold_ms);
    test_support::TempFolder drive;
    host::AssemblyConfig config;
    config.drive = drive.path();
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    config.output_fd = null;
    config.until = pc::FromSeconds(3);  // a lost tap
    host::Assembly pc(config);
    const pc::Ticks down = pc::FromSeconds(1.5);
    class Tapper : public host::FrontEnd {
     public:
      Tapper(pc::Ticks down, pc::Ticks up) : down_(down), up_(up) {}
      void OnFrame(host::RunControl& run, const pc::Frame&) override {
        if (!pressed_ && run.now() >= down_) {
          pressed_ = true;
          run.QueueKey(KeyCodes(kEsc, false, false));
        }
        if (pressed_ && !released_ && run.now() >= up_) {
          released_ = true;
          run.QueueKey(KeyCodes(kEsc, false, true));
        }
      }
      bool wants_pictures() const override { return false; }

     private:
      pc::Ticks down_, up_;
      bool pressed_ = false, released_ = false;
    } tapper(down, down + pc::FromMilliseconds(hold_ms));
    const host::RunResult result = pc.Run(tapper);
    EXPECT_EQ(result.exit_code, 0);
    EXPECT_FALSE(result.powered_off);
    EXPECT_LT(result.ended_at, down + pc::FromMilliseconds(200));
    close(null);
  }
}

}  // namespace
