#include "pc/vga.h"

#include <algorithm>

#include "pc/font.h"

namespace pc {

namespace {

constexpr int kTextCellWidth = 9;
constexpr int kTextCellHeight = 16;
constexpr int kTextColumns = 80;
constexpr int kGraphicsWidth = 320;

// The text mode attribute palette: colour 6 is brown (DAC 14h), 8-15 the bright set (38h-3Fh).
constexpr std::array<std::uint8_t, 16> kTextAttributePalette = {
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x14, 0x07, 0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x3d, 0x3e, 0x3f};

}  // namespace

std::array<Rgb, 64> DefaultTextPalette() {
  // The EGA-compatible set: bits 0-2 are blue, green, red at 2/3, bits 3-5 the same at 1/3.
  std::array<Rgb, 64> p{};
  for (int i = 0; i < 64; ++i) {
    auto level = [i](int primary, int secondary) {
      return static_cast<std::uint8_t>(42 * ((i >> primary) & 1) + 21 * ((i >> secondary) & 1));
    };
    p[i] = {level(2, 5), level(1, 4), level(0, 3)};
  }
  return p;
}

std::array<Rgb, 256> DefaultGraphicsPalette() {
  std::array<Rgb, 256> p{};
  // 0-15: the sixteen text colours.
  const auto text = DefaultTextPalette();
  for (int i = 0; i < 16; ++i) p[i] = text[kTextAttributePalette[i]];
  // 16-31: a grey ramp.
  constexpr std::uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) p[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
  // 32-247: nine blocks of 24 hues round the colour circle (blue, magenta, red, yellow, green,
  // cyan), at three intensities and three saturations; each block steps through five levels.
  constexpr std::uint8_t kLevels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  int index = 32;
  for (const auto& level : kLevels) {
    for (int hue = 0; hue < 24; ++hue) {
      const int side = hue / 4, step = hue % 4;
      int r = 0, g = 0, b = 0;
      switch (side) {
        case 0: r = step, g = 0, b = 4; break;      // blue to magenta
        case 1: r = 4, g = 0, b = 4 - step; break;  // magenta to red
        case 2: r = 4, g = step, b = 0; break;      // red to yellow
        case 3: r = 4 - step, g = 4, b = 0; break;  // yellow to green
        case 4: r = 0, g = 4, b = step; break;      // green to cyan
        case 5: r = 0, g = 4 - step, b = 4; break;  // cyan to blue
      }
      p[index++] = {level[r], level[g], level[b]};
    }
  }
  // 248-255 stay black.
  return p;
}

Vga::Vga(Memory& memory, Scheduler& scheduler) : memory_(memory), scheduler_(scheduler) {
  SetTiming(timing_, 0);
}

// The counters restart with the new timing at `epoch`.
void Vga::SetTiming(const CrtTiming& timing, Ticks epoch) {
  timing_ = timing;
  epoch_ = epoch;
  frame_ticks_ = timing.frame_ticks();
  status_spans_.clear();
  const auto add = [&](Ticks end, bool blank, int line) {
    const bool retrace = line >= timing.vretrace_start && line < timing.vretrace_end;
    const auto status = static_cast<std::uint8_t>((blank ? kStatusDisplayDisabled : 0) |
                                                  (retrace ? kStatusVerticalRetrace : 0));
    const Ticks start = status_spans_.empty() ? 0 : status_spans_.back().end;
    if (end <= start) return;
    if (!status_spans_.empty() && status_spans_.back().status == status)
      status_spans_.back().end = end;
    else
      status_spans_.push_back({end, status});
  };
  const Ticks line_ticks = timing.line_ticks();
  const Ticks display_ticks = timing.chars_displayed * timing.char_ticks();
  for (int line = 0; line < timing.lines_total; ++line) {
    const Ticks start = line * line_ticks;
    if (line < timing.lines_displayed)
      add(start + std::min(display_ticks, line_ticks), false, line);
    add(start + line_ticks, true, line);
  }
  beam_ = BeamAt(epoch);
}

// From the start of the counters.
Vga::Beam Vga::BeamAt(Ticks now) const {
  const Ticks t = ((now - epoch_) % frame_ticks_ + frame_ticks_) % frame_ticks_;
  const auto span = std::upper_bound(status_spans_.begin(), status_spans_.end(), t,
                                     [](Ticks at, const StatusSpan& s) { return at < s.end; });
  Beam beam;
  beam.frame_start = now - t;
  beam.span = static_cast<std::size_t>(span - status_spans_.begin());
  beam.span_start = beam.frame_start + (span == status_spans_.begin() ? 0 : span[-1].end);
  beam.span_end = beam.frame_start + span->end;
  beam.status = span->status;
  return beam;
}

void Vga::SetMode(VideoMode mode, Ticks now) {
  BeforeVideoWrite(now);
  mode_ = mode;
  if (mode == VideoMode::kGraphics320x200) {
    SetTiming(DeriveTiming(kCrtcMode13, 8, kDot25MHz), now);
    const auto palette = DefaultGraphicsPalette();
    for (int i = 0; i < 256; ++i) rgb_[i] = ToRgb32(palette[i]);
    for (int i = 0; i < 16; ++i) text_.attribute_palette[i] = static_cast<std::uint8_t>(i);
  } else {
    SetTiming(DeriveTiming(kCrtcMode03, 9, kDot28MHz), now);
    const auto palette = DefaultTextPalette();
    for (int i = 0; i < 64; ++i) rgb_[i] = ToRgb32(palette[i]);
    text_.attribute_palette = kTextAttributePalette;
    text_.cursor = 0;
  }
  dac_.latch = Dac::kLatchEmpty;
  dac_.read_component = 0;

  // The frame under way is dropped.
  ++generation_;
  BeginFrame(now, true);
  Advance(now, false);
}

void Vga::SetBorder(bool on) {
  if (on == border_) return;
  border_ = on;
  ++generation_;
  BeginFrame(compose_.origin, true);
}

void Vga::BeginFrame(Ticks origin, bool clear) {
  Composition& c = compose_;
  c.origin = origin;
  c.left = border_ ? timing_.left_border_dots() : 0;
  c.top = border_ ? timing_.top_border_lines() : 0;
  c.width = timing_.dots_displayed() + c.left + (border_ ? timing_.right_border_dots() : 0);
  c.height = timing_.lines_displayed + c.top + (border_ ? timing_.bottom_border_lines() : 0);
  c.first_dot = origin - c.top * timing_.line_ticks() - c.left * timing_.dot;
  c.cursor_time = c.first_dot;
  c.row = c.column = 0;
  frame_.width = c.width;
  frame_.height = c.height;
  frame_.display = {c.left, c.top, timing_.dots_displayed(), timing_.lines_displayed};
  // The frame is complete when vertical blanking begins.
  const Ticks end = origin + timing_.vblank_start * timing_.line_ticks();
  c.end = end;
  c.drawing = !filter_ || filter_(end);
  // Every dot of a frame is drawn, but for those the beam passed before a mode set. A frame not
  // drawn needs no pixels: headless, none are made until a shot is near.
  c.clear = c.drawing && (clear || frame_.pixels.size() != static_cast<std::size_t>(c.width) *
                                                               static_cast<std::size_t>(c.height));
  if (clear || c.clear) holds_frame_before_last_ = false;
  c.comparing = c.drawing && !clear && last_frame_.number == frames_completed_ &&
                last_frame_.width == c.width && last_frame_.height == c.height;
  c.reusing = c.comparing && holds_frame_before_last_;
  if (c.comparing) {
    frame_.line_changed.assign(static_cast<std::size_t>(c.height), 0);
    span_.resize(static_cast<std::size_t>(c.width));
  }
  scheduler_.Schedule(end, [this, generation = generation_, end] { OnFrameEnd(generation, end); });
}

void Vga::SetFrameFilter(FrameFilter filter) {
  filter_ = std::move(filter);
  // Made before the filter, as the machine is, and nothing drawn yet.
  if (compose_.drawing && compose_.clear && filter_ && !filter_(compose_.end))
    compose_.drawing = compose_.clear = compose_.comparing = compose_.reusing = false;
}

void Vga::OnFrameEnd(std::uint64_t generation, Ticks at) {
  if (generation != generation_) return;  // a mode set restarted the frame
  ++frames_completed_;
  const bool drawn = compose_.drawing;
  if (drawn) {
    ComposeUntil(at);
    frame_.completed_at = at;
    frame_.number = frames_completed_;
    if (!compose_.comparing) MarkChangedLines();
    // The buffer that comes back for the next frame holds the one that this one followed.
    holds_frame_before_last_ = !frame_.line_changed.empty();
    std::swap(frame_, last_frame_);
  } else {
    skipped_.width = compose_.width;
    skipped_.height = compose_.height;
    skipped_.display = frame_.display;
    skipped_.completed_at = at;
    skipped_.number = frames_completed_;
  }
  BeginFrame(compose_.origin + timing_.frame_ticks(), false);
  if (sink_) sink_(drawn ? last_frame_ : skipped_);
}

// Against the frame before, when it was composed too: whoever shows frames one after another
// then redraws only these lines, without a copy of its own to compare with. A frame drawn whole
// compares its spans as they are drawn (DrawSpan); this is for one a mode set cut short.
void Vga::MarkChangedLines() {
  frame_.line_changed.clear();
  if (last_frame_.number + 1 != frame_.number || last_frame_.width != frame_.width ||
      last_frame_.height != frame_.height)
    return;
  const auto width = static_cast<std::size_t>(frame_.width);
  frame_.line_changed.resize(static_cast<std::size_t>(frame_.height));
  for (std::size_t y = 0; y < frame_.line_changed.size(); ++y)
    frame_.line_changed[y] =
        !std::equal(frame_.pixels.begin() + y * width, frame_.pixels.begin() + (y + 1) * width,
                    last_frame_.pixels.begin() + y * width);
}

void Vga::Advance(Ticks to, bool draw) {
  Composition& c = compose_;
  if (draw && c.clear) {
    frame_.pixels.assign(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height), 0);
    c.clear = false;
  }
  const Ticks line = timing_.line_ticks();
  const Ticks dot = timing_.dot;
  while (c.cursor_time < to && c.row < c.height) {
    const Ticks row_start = c.first_dot + c.row * line;
    const Ticks row_end = row_start + c.width * dot;
    const int x_to = to >= row_end ? c.width : static_cast<int>((to - row_start + dot - 1) / dot);
    if (draw) DrawSpan(c.row, c.column, x_to);
    if (x_to >= c.width) {
      ++c.row;
      c.column = 0;
      c.cursor_time = c.first_dot + c.row * line;
    } else {
      c.column = x_to;
      c.cursor_time = row_start + x_to * dot;
    }
  }
}

void Vga::DrawSpan(int row, int x0, int x1) {
  if (x1 <= x0) return;
  const Composition& c = compose_;
  std::uint32_t* line = frame_.pixels.data() + static_cast<std::size_t>(row) * c.width;
  if (!c.comparing) {
    DrawSpanInto(line, row, x0, x1);
    return;
  }
  // Where the buffer may hold the span already, it is drawn aside first and written only if it
  // changed; elsewhere straight into the frame. Either way the line is marked when the span
  // differs from the last frame's.
  const auto r = static_cast<std::size_t>(row);
  const bool held = c.reusing && !last_frame_.line_changed[r];
  std::uint32_t* drawn = held ? span_.data() : line;
  DrawSpanInto(drawn, row, x0, x1);
  const std::uint32_t* before = last_frame_.pixels.data() + r * static_cast<std::size_t>(c.width);
  if (std::equal(drawn + x0, drawn + x1, before + x0)) return;
  frame_.line_changed[r] = 1;
  if (held) std::copy(drawn + x0, drawn + x1, line + x0);
}

// Dots [x0, x1) of frame row `row` into `out`, which is that row.
void Vga::DrawSpanInto(std::uint32_t* out, int row, int x0, int x1) {
  const Composition& c = compose_;
  const int line = row - c.top;
  const int displayed = timing_.dots_displayed();
  const std::uint32_t overscan = rgb_[0];  // attribute controller overscan register: entry 0

  if (line < 0 || line >= timing_.lines_displayed) {
    std::fill(out + x0, out + x1, overscan);
    return;
  }
  // Left and right borders, then the display.
  const int d0 = std::clamp(x0 - c.left, 0, displayed);
  const int d1 = std::clamp(x1 - c.left, 0, displayed);
  if (x0 < c.left + d0) std::fill(out + x0, out + std::min(x1, c.left + d0), overscan);
  if (x1 > c.left + d1) std::fill(out + std::max(x0, c.left + d1), out + x1, overscan);
  if (d1 <= d0) return;

  out += c.left;
  if (mode_ == VideoMode::kGraphics320x200) {
    const std::uint32_t row_base =
        memory_map::kGraphicsMemory + (line / timing_.scans_per_row) * kGraphicsWidth;
    const std::uint8_t* pixels = memory_.span(row_base, kGraphicsWidth).data();
    const std::uint32_t* palette = rgb_.data();
    int x = d0;
    if (x & 1) {
      out[x] = palette[pixels[x >> 1]];
      ++x;
    }
    // Each pixel is two dots: one palette look-up for both. Four pixels a step, with indices
    // of their own, so that the steps do not wait on one another's address arithmetic.
    const std::uint8_t* in = pixels + (x >> 1);
    std::uint32_t* to = out + x;
    const int pairs = (d1 - x) / 2;
    int p = 0;
    for (; p + 4 <= pairs; p += 4) {
      const std::uint32_t c0 = palette[in[p]], c1 = palette[in[p + 1]];
      const std::uint32_t c2 = palette[in[p + 2]], c3 = palette[in[p + 3]];
      to[2 * p] = to[2 * p + 1] = c0;
      to[2 * p + 2] = to[2 * p + 3] = c1;
      to[2 * p + 4] = to[2 * p + 5] = c2;
      to[2 * p + 6] = to[2 * p + 7] = c3;
    }
    for (; p < pairs; ++p) to[2 * p] = to[2 * p + 1] = palette[in[p]];
    x += 2 * pairs;
    if (x < d1) out[x] = palette[pixels[x >> 1]];
  } else {
    DrawTextSpan(out, line, d0, d1);
  }
}

void Vga::DrawTextSpan(std::uint32_t* out, int line, int x0, int x1) {
  const int cell_row = line / kTextCellHeight;
  const int glyph_line = line % kTextCellHeight;
  // Blinking runs on the frame counter: the cursor every 16 frames, blinking text every 32.
  const bool cursor_on = (frames_completed_ / 8) % 2 == 0 && glyph_line >= text_.cursor_start &&
                         glyph_line <= text_.cursor_end;
  const bool blink_on = (frames_completed_ / 16) % 2 == 0;
  const auto first_cell = static_cast<std::uint32_t>(cell_row * kTextColumns);
  const std::uint8_t* cells =
      memory_.span(memory_map::kTextMemory + first_cell * 2, kTextColumns * 2).data();
  for (int x = x0; x < x1;) {
    // One cell at a time: its character, attribute and glyph row, then its dots in the span.
    const int column = x / kTextCellWidth;
    const std::uint8_t ch = cells[column * 2];
    const std::uint8_t attribute = cells[column * 2 + 1];
    // The ninth dot repeats the eighth for the line-drawing characters C0h-DFh.
    const std::uint8_t glyph = kFont8x16[ch][glyph_line];
    unsigned dots = static_cast<unsigned>(glyph) << 1 | (ch >= 0xc0 && ch <= 0xdf ? glyph & 1 : 0);
    if ((attribute & 0x80) && !blink_on) dots = 0;
    if (first_cell + static_cast<std::uint32_t>(column) == text_.cursor && cursor_on) dots = 0x1ff;
    const std::uint32_t foreground = rgb_[text_.attribute_palette[attribute & 0x0f]];
    const std::uint32_t background = rgb_[text_.attribute_palette[(attribute >> 4) & 0x07]];
    const std::uint32_t differ = foreground ^ background;
    const int cell_x = column * kTextCellWidth;
    auto dot_at = [&](int dot) { return background ^ (differ & (0u - (dots >> (8 - dot) & 1))); };
    if (x == cell_x && x1 - x >= kTextCellWidth) {
      // A whole cell, in a loop of fixed length that the compiler unrolls.
      for (int dot = 0; dot < kTextCellWidth; ++dot) out[x + dot] = dot_at(dot);
      x += kTextCellWidth;
      continue;
    }
    for (const int cell_end = std::min(x1, cell_x + kTextCellWidth); x < cell_end; ++x)
      out[x] = dot_at(x - cell_x);
  }
}

Vga::StatusRead Vga::ReadStatusUntil(Ticks now, const Cadence& reads, Ticks limit,
                                     std::uint8_t mask, std::uint8_t expected) {
  ReadInputStatus1(now);
  // The beam in locals: the loop runs once for each change of the status it passes.
  const Ticks interval = reads.interval();
  Beam beam = beam_;
  while ((beam.status & mask) != expected) {
    // The reads before the span ends give its status; the first after it may not.
    now += interval * reads.CountWithin(std::min(beam.span_end, limit) - now);
    if (now + interval >= limit) break;
    now += interval;
    beam = Stepped(beam, now);
  }
  beam_ = beam;
  return {now, beam.status};
}

void Vga::WriteDacReadIndex(std::uint8_t index) {
  dac_.read_index = index;
  dac_.read_component = 0;
  dac_.reading = true;
}

void Vga::WriteDacWriteIndex(std::uint8_t index) {
  dac_.write_index = index;
  dac_.latch = Dac::kLatchEmpty;
  dac_.reading = false;
}

std::uint8_t Vga::ReadDacData() {
  const Rgb c = dac(dac_.read_index);
  const std::uint8_t values[3] = {c.red, c.green, c.blue};
  const std::uint8_t value = values[dac_.read_component++];
  if (dac_.read_component == 3) {
    dac_.read_component = 0;
    ++dac_.read_index;
  }
  return value;
}

void Vga::SetDacEntry(std::uint8_t index, Rgb color, Ticks now) {
  StoreDacEntry(index, ToRgb32(color), now);
}

}  // namespace pc
