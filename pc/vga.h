#pragma once
// The VGA: DAC, CRT timing, Input Status #1 and the composition of what the beam shows.
//
// Registers (ports):
//   3C7h write  DAC Address Read Mode      3C7h read  DAC State
//   3C8h write  DAC Address Write Mode     3C8h read  DAC write index
//   3C9h r/w    DAC Data: red, green, blue in turn, 6 bits each
//   3DAh read   Input Status #1: bit 0 display disabled (any blanking), bit 3 vertical retrace
//
// The picture is composed as the beam goes: before anything that changes what the screen shows
// (a DAC entry, video memory, the mode) the VGA draws every dot the beam has passed with the state
// as it was. So a DAC change in a blanking interval colours the following lines, and one made
// mid-line splits that line at that dot.

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "pc/clock.h"
#include "pc/crt_timing.h"
#include "pc/frame.h"
#include "pc/memory.h"
#include "pc/scheduler.h"

namespace pc {

enum class VideoMode : std::uint8_t {
  kText80x25 = 0x03,        // 720×400, 9×16 cells, 28.322 MHz
  kGraphics320x200 = 0x13,  // 640×400 dots, each pixel 2 dots wide and 2 scan lines tall
};

struct Rgb {
  std::uint8_t red = 0, green = 0, blue = 0;  // 6-bit DAC intensities
  friend constexpr bool operator==(Rgb, Rgb) = default;
};

// Three 6-bit intensities packed as 0x00RRGGBB, widened to 8 bits each, so that 63 is full
// intensity: each byte v becomes v << 2 | v >> 4, all three at once.
constexpr std::uint32_t Widen6To8(std::uint32_t packed) {
  return packed << 2 | (packed >> 4 & 0x030303);
}
// A DAC entry as 0x00RRGGBB, of the 6 bits of each component that the DAC keeps.
constexpr std::uint32_t ToRgb32(Rgb c) {
  return Widen6To8(static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue) & 0x3f3f3f);
}
// And back: the top 6 bits of each byte are the DAC's.
constexpr Rgb FromRgb32(std::uint32_t rgb) {
  return {static_cast<std::uint8_t>(rgb >> 18 & 0x3f), static_cast<std::uint8_t>(rgb >> 10 & 0x3f),
          static_cast<std::uint8_t>(rgb >> 2 & 0x3f)};
}

class Vga {
 public:
  static constexpr std::uint16_t kDacReadIndex = 0x3c7;
  static constexpr std::uint16_t kDacWriteIndex = 0x3c8;
  static constexpr std::uint16_t kDacData = 0x3c9;
  static constexpr std::uint16_t kInputStatus1 = 0x3da;
  static constexpr std::uint8_t kStatusDisplayDisabled = 0x01;
  static constexpr std::uint8_t kStatusVerticalRetrace = 0x08;

  using FrameSink = std::function<void(const Frame&)>;
  // Whether the frame that completes at the given time is wanted as a picture.
  using FrameFilter = std::function<bool(Ticks completes_at)>;

  Vga(Memory& memory, Scheduler& scheduler);

  static constexpr std::array<std::uint16_t, 4> kPorts = {kDacReadIndex, kDacWriteIndex, kDacData,
                                                          kInputStatus1};
  // Port accesses, at virtual time `now`.
  // The status a busy-wait polls, and the DAC data a raster effect writes, come first.
  std::uint8_t ReadPort(std::uint16_t port, Ticks now) {
    if (port == kInputStatus1) return ReadInputStatus1(now);
    if (port == kDacData) return ReadDacData();
    return port == kDacReadIndex ? ReadDacState() : ReadDacWriteIndex();
  }
  void WritePort(std::uint16_t port, std::uint8_t value, Ticks now) {
    if (port == kDacData)
      WriteDacData(value, now);
    else if (port == kDacWriteIndex)
      WriteDacWriteIndex(value);
    else if (port == kDacReadIndex)
      WriteDacReadIndex(value);
  }
  std::uint8_t ReadInputStatus1(Ticks now) {
    if (now >= beam_.span_end || now < beam_.span_start) [[unlikely]]
      MoveBeam(now);
    return beam_.status;
  }
  // Input Status #1 as the beam makes it at `now`.
  std::uint8_t StatusAt(Ticks now) const { return BeamAt(now).status; }
  // A busy-wait's reads of Input Status #1: one at `now` and then one each `reads.interval()`,
  // those before `limit`, until one gives (status & mask) == expected. Returns the time of the
  // last read made and its value: the one that gave it, or else the last before `limit`.
  struct StatusRead {
    Ticks at = 0;
    std::uint8_t value = 0;
  };
  StatusRead ReadStatusUntil(Ticks now, const Cadence& reads, Ticks limit, std::uint8_t mask,
                             std::uint8_t expected);
  void WriteDacReadIndex(std::uint8_t index);
  void WriteDacWriteIndex(std::uint8_t index);
  // Red and green only wait in the latch; the blue makes the entry.
  void WriteDacData(std::uint8_t value, Ticks now) {
    dac_.latch = dac_.latch << 8 | (value & 0x3f);  // the DAC has 6 bits a component
    if (dac_.latch >= Dac::kLatchFull) TakeDacLatch(now);
  }
  std::uint8_t ReadDacData();
  std::uint8_t ReadDacWriteIndex() const { return dac_.write_index; }
  std::uint8_t ReadDacState() const { return dac_.reading ? 0x03 : 0x00; }

  // BIOS side: a mode set programs the CRTC, loads the default palette and restarts the frame.
  void SetMode(VideoMode mode, Ticks now);
  VideoMode mode() const { return mode_; }
  void SetCursor(std::uint16_t cell) { text_.cursor = cell; }  // CRTC 0Eh/0Fh
  std::uint16_t cursor() const { return text_.cursor; }
  void SetDacEntry(std::uint8_t index, Rgb color, Ticks now);

  // Call before changing video memory, so the beam's past shows the old contents.
  void BeforeVideoWrite(Ticks now) {
    if (compose_.drawing && now > compose_.cursor_time) [[unlikely]]
      ComposeUntil(now);
  }

  // Called at every completed frame. A frame the filter did not want comes without pixels.
  void SetFrameSink(FrameSink sink) { sink_ = std::move(sink); }
  // Frames are composed only when the filter, asked as each one begins, wants it; without a
  // filter, every one. A composed frame is the same whether others were or not. The frame under
  // way is asked too while none of its dots is drawn.
  void SetFrameFilter(FrameFilter filter);
  // With the border, frames hold the overscan area too (left, top and bottom). The frame under
  // way starts over in the new shape, so that no frame mixes the two.
  void SetBorder(bool on);

  const CrtTiming& timing() const { return timing_; }
  Rgb dac(std::uint8_t index) const { return FromRgb32(rgb_[index]); }
  // The newest complete frame that was composed (empty before the first).
  const Frame& last_frame() const { return last_frame_; }

 private:
  // The entries themselves are rgb_: 6-bit values widened to 8 bits lose nothing.
  struct Dac {
    std::uint8_t write_index = 0;
    std::uint8_t read_index = 0;
    int read_component = 0;
    // The components written so far, the newest in the low byte, above a marker bit that
    // reaches bit 24 with the third.
    static constexpr std::uint32_t kLatchEmpty = 1, kLatchFull = 1 << 24;
    std::uint32_t latch = kLatchEmpty;
    bool reading = false;
  };
  struct Text {
    std::uint16_t cursor = 0;
    int cursor_start = 13, cursor_end = 14;            // CRTC 0Ah/0Bh
    std::array<std::uint8_t, 16> attribute_palette{};  // attribute controller 00h-0Fh
  };
  struct Composition {
    Ticks origin = 0;       // counter line 0, character 0 of the frame being composed
    Ticks first_dot = 0;    // time of the frame's first dot (top left, border included)
    Ticks cursor_time = 0;  // time of the next dot to draw
    int row = 0, column = 0;
    int width = 0, height = 0, left = 0, top = 0;
    Ticks end = 0;        // when the frame is complete
    bool drawing = true;  // the frame is wanted
    bool clear = false;   // its pixels are to be made black before its first dot is drawn
    // Every dot is drawn (no mode set cut the frame short) and the last frame composed is the
    // one before it: each span is compared with that one's as it is drawn.
    bool comparing = false;
    // The frame's buffer still holds the frame before the last one, untouched: where a line of
    // the last one did not change from it, a span that does not change either needs no write.
    bool reusing = false;
  };
  // Input Status #1 over a frame: the spans in which it holds one value, in the beam's order,
  // each ending `end` ticks after the frame's start. Worked out once a mode from the timing.
  struct StatusSpan {
    Ticks end = 0;
    std::uint8_t status = 0;
  };
  // Where the beam was at the last status read, and the status there: Input Status #1 is read
  // thousands of times a frame, so the beam steps from span to span rather than being found by
  // division.
  struct Beam {
    Ticks frame_start = 0;
    std::size_t span = 0;
    Ticks span_start = 0, span_end = 0;
    std::uint8_t status = 0;
  };

  void TakeDacLatch(Ticks now) {
    const std::uint32_t rgb = Widen6To8(dac_.latch & 0x3f3f3f);
    dac_.latch = Dac::kLatchEmpty;
    StoreDacEntry(dac_.write_index++, rgb, now);
  }
  void StoreDacEntry(std::uint8_t index, std::uint32_t rgb, Ticks now) {
    BeforeVideoWrite(now);
    rgb_[index] = rgb;
  }
  void SetTiming(const CrtTiming& timing, Ticks epoch);
  Beam BeamAt(Ticks now) const;
  void MoveBeam(Ticks now) {
    if (now < beam_.span_start || now - beam_.span_start >= frame_ticks_) [[unlikely]]
      beam_ = BeamAt(now);
    else
      beam_ = Stepped(beam_, now);
  }
  // On from span to span until the beam's span holds `now`, which is at or after its end.
  Beam Stepped(Beam beam, Ticks now) const {
    do {
      beam.span_start = beam.span_end;
      if (++beam.span == status_spans_.size()) {
        beam.span = 0;
        beam.frame_start += frame_ticks_;
      }
      beam.span_end = beam.frame_start + status_spans_[beam.span].end;
    } while (now >= beam.span_end);
    beam.status = status_spans_[beam.span].status;
    return beam;
  }
  void ComposeUntil(Ticks to) { Advance(to, true); }
  void Advance(Ticks to, bool draw);
  void DrawSpan(int row, int x0, int x1);
  void DrawSpanInto(std::uint32_t* out, int row, int x0, int x1);
  void DrawTextSpan(std::uint32_t* out, int line, int x0, int x1);
  void BeginFrame(Ticks origin, bool clear);
  void OnFrameEnd(std::uint64_t generation, Ticks at);
  void MarkChangedLines();

  Memory& memory_;
  Scheduler& scheduler_;
  FrameSink sink_;
  FrameFilter filter_;
  bool border_ = false;

  VideoMode mode_ = VideoMode::kText80x25;
  CrtTiming timing_;
  std::vector<StatusSpan> status_spans_;
  Ticks epoch_ = 0;  // the CRT counters started here
  std::uint64_t generation_ = 0;
  Beam beam_;
  Ticks frame_ticks_ = 0;

  Dac dac_;
  std::array<std::uint32_t, 256> rgb_{};  // the DAC entries as 0x00RRGGBB
  Text text_;
  Composition compose_;
  Frame frame_;  // being composed
  Frame last_frame_;
  // frame_'s pixels are those of the frame completed before last_frame_.
  bool holds_frame_before_last_ = false;
  std::vector<std::uint32_t> span_;  // a span drawn here first, to be written only if changed
  Frame skipped_;                    // a frame not composed: its size, number and time
  std::uint64_t frames_completed_ = 0;
};

// The palettes that a mode set loads.
std::array<Rgb, 256> DefaultGraphicsPalette();
std::array<Rgb, 64> DefaultTextPalette();

}  // namespace pc
