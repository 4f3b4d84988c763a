/*
 * Turns a Module held in memory into the bytes of a ProTracker file. WriteMod checks the counts
 * and orders first, then appends title, sample headers, order table, tag, patterns and sample data
 * in the fixed order the format needs. Samples and cells are checked just before they are written,
 * and a failed check throws, so a caller gets a whole file or none. The period table serves both
 * the cells and the playback rate.
 */
#include "tools/songgen/mod_writer.h"

#include <stdexcept>

namespace songgen {
namespace {

// ProTracker's periods at finetune 0, C-1 to B-3.
constexpr std::array<int, kNoteCount> kPeriods = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,  // octave 1
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,  // octave 2
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,  // octave 3
};

constexpr double kPaulaClockHz = 3'546'895.0;
// Lengths are stored as a 16-bit count of two-byte words, which makes 131,070 bytes the limit.
constexpr std::size_t kMaxSampleBytes = 2 * 0xffff;

class Writer {
 public:
  void Byte(int value) { out_.push_back(static_cast<std::uint8_t>(value)); }
  // Motorola order: the Amiga's.
  void Word(std::size_t value) {
    Byte(static_cast<int>(value >> 8 & 0xff));
    Byte(static_cast<int>(value & 0xff));
  }
  // Fills a field of exactly size bytes: longer text is cut, shorter text is padded with zeros,
  // and text that fills the field gets no terminator.
  void Text(const std::string& text, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) Byte(i < text.size() ? text[i] : 0);
  }
  std::vector<std::uint8_t> Take() { return std::move(out_); }

 private:
  std::vector<std::uint8_t> out_;
};

void CheckSample(const Sample& s, int number) {
  auto fail = [&](const char* what) {
    throw std::invalid_argument("sample " + std::to_string(number) + " (" + s.name + "): " + what);
  };
  if (s.data.size() % 2 != 0) fail("odd length");
  if (s.data.size() > kMaxSampleBytes) fail("longer than 128 KiB");
  if (s.volume < 0 || s.volume > 64) fail("volume outside 0-64");
  if (s.finetune < -8 || s.finetune > 7) fail("finetune outside -8 to 7");
  if (s.loop_start % 2 != 0 || s.loop_length % 2 != 0) fail("loop not on a word");
  // The loop start is held against the data only when there is a loop; without one, WriteMod
  // writes 0 in its place.
  if (s.loop_length != 0 && s.loop_start + s.loop_length > s.data.size()) fail("loop past end");
}

void CheckCell(const Cell& c, int pattern, int row, int channel) {
  auto fail = [&](const char* what) {
    throw std::invalid_argument("pattern " + std::to_string(pattern) + " row " +
                                std::to_string(row) + " channel " + std::to_string(channel + 1) +
                                ": " + what);
  };
  if (c.note != kNoNote && (c.note < 0 || c.note >= kNoteCount)) fail("note outside C-1 to B-3");
  if (c.sample < 0 || c.sample > 31) fail("sample outside 0-31");
  if (c.effect < 0 || c.effect > 0xf) fail("effect outside 0-F");
  if (c.param < 0 || c.param > 0xff) fail("parameter outside 00-FF");
}

}  // namespace

int PeriodOf(int note) {
  if (note < 0 || note >= kNoteCount) throw std::invalid_argument("note outside C-1 to B-3");
  return kPeriods[static_cast<std::size_t>(note)];
}

double PlaybackRateHz(int note) {
  return kPaulaClockHz / PeriodOf(note);
}

std::vector<std::uint8_t> WriteMod(const Module& module) {
  if (module.samples.size() > 31) throw std::invalid_argument("more than 31 samples");
  if (module.patterns.empty() || module.patterns.size() > 64)
    throw std::invalid_argument("patterns: 1 to 64");
  if (module.orders.empty() || module.orders.size() > 128)
    throw std::invalid_argument("orders: 1 to 128");
  for (int order : module.orders) {
    if (order < 0 || static_cast<std::size_t>(order) >= module.patterns.size())
      throw std::invalid_argument("order names a missing pattern");
  }

  Writer w;
  w.Text(module.title, 20);
  for (int i = 0; i < 31; ++i) {
    // Unused slots still need a header, so they get a default sample: length 0, volume 64, no
    // loop.
    const Sample empty;
    const Sample& s =
        static_cast<std::size_t>(i) < module.samples.size() ? module.samples[i] : empty;
    CheckSample(s, i + 1);
    w.Text(s.name, 22);
    w.Word(s.data.size() / 2);
    // Keeps the low four bits as two's complement: -1 becomes 15 and -8 becomes 8.
    w.Byte(s.finetune & 0x0f);
    w.Byte(s.volume);
    // No loop is written as a loop of one word at the start, as ProTracker does.
    w.Word(s.loop_length ? s.loop_start / 2 : 0);
    w.Word(s.loop_length ? s.loop_length / 2 : 1);
  }
  w.Byte(static_cast<int>(module.orders.size()));
  w.Byte(0x7f);  // ProTracker's value; the song restarts at order 0
  for (std::size_t i = 0; i < 128; ++i) w.Byte(i < module.orders.size() ? module.orders[i] : 0);
  w.Text("M.K.", 4);

  for (std::size_t p = 0; p < module.patterns.size(); ++p) {
    for (int row = 0; row < kRows; ++row) {
      for (int ch = 0; ch < kChannels; ++ch) {
        const Cell& c = module.patterns[p].rows[row][ch];
        CheckCell(c, static_cast<int>(p), row, ch);
        const int period = c.note == kNoNote ? 0 : PeriodOf(c.note);
        // The sample number is split around the 12-bit period: sample 31 (1Fh) on C-1 (856, 358h)
        // with no effect gives the bytes 13h 58h F0h 00h.
        w.Byte((c.sample & 0xf0) | period >> 8);
        w.Byte(period & 0xff);
        w.Byte((c.sample & 0x0f) << 4 | c.effect);
        w.Byte(c.param);
      }
    }
  }
  // Data follows in slot order with nothing between samples, matching the lengths in the headers.
  for (const Sample& s : module.samples) {
    for (std::int8_t v : s.data) w.Byte(static_cast<std::uint8_t>(v));
  }
  return w.Take();
}

}  // namespace songgen
