/*
 * Resizes 32-bit pixels in two steps, across and then down. Configure turns the two sizes into
 * tables of source positions and weights, and has to run before Scale uses them. Scale walks the
 * window's rows and asks ScaledLine for the one or two frame lines under each, which stay in
 * lines_ for the neighbouring rows. The pass number tells lines scaled for this frame from
 * leftovers of the last one.
 */
#include "host/window/scaler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace host {

std::vector<Scaler::Tap> Scaler::Taps(int from, int to, bool smooth) {
  std::vector<Tap> taps(static_cast<std::size_t>(to));
  const double step = static_cast<double>(from) / to;  // frame units a window pixel spans
  for (int j = 0; j < to; ++j) {
    Tap& t = taps[static_cast<std::size_t>(j)];
    if (!smooth) {
      t.index = std::min(from - 1, static_cast<int>((j + 0.5) * step));
      continue;
    }
    const double begin = j * step, end = (j + 1) * step;
    t.index = std::min(from - 1, static_cast<int>(begin));
    const double edge = t.index + 1;
    // The weight is the share of the pixel that lies past the dot's far edge. With 2 dots over 3
    // pixels, pixel 1 spans 0.67 to 1.33 and gets index 0, weight 128. The last dot keeps weight
    // 0, so a nonzero weight means that index + 1 exists.
    if (end > edge && t.index + 1 < from)
      t.weight = std::clamp(static_cast<int>(std::lround(256 * (end - edge) / step)), 0, 256);
  }
  return taps;
}

void Scaler::Configure(Size source, Size target, bool smooth) {
  if (source == source_ && target == target_ && smooth == smooth_) return;
  source_ = source;
  target_ = target;
  smooth_ = smooth;
  columns_.clear();
  mixed_columns_.clear();
  const std::vector<Tap> columns = Taps(source.width, target.width, smooth);
  for (int x = 0; x < target.width; ++x) {
    const Tap t = columns[static_cast<std::size_t>(x)];
    columns_.push_back(t.index);
    if (t.weight) mixed_columns_.push_back({x, t});
  }
  rows_ = Taps(source.height, target.height, smooth);
  lines_.assign(static_cast<std::size_t>(source.height) * target.width, 0);
  line_pass_.assign(static_cast<std::size_t>(source.height), 0);
  pass_ = 0;
}

const std::uint32_t* Scaler::ScaledLine(const std::uint32_t* frame, int frame_pitch, int line) {
  std::uint32_t* out = &lines_[static_cast<std::size_t>(line) * target_.width];
  if (line_pass_[static_cast<std::size_t>(line)] == pass_) return out;
  line_pass_[static_cast<std::size_t>(line)] = pass_;
  const std::uint32_t* in = frame + static_cast<std::ptrdiff_t>(line) * frame_pitch;
  for (int x = 0; x < target_.width; ++x) out[x] = in[columns_[static_cast<std::size_t>(x)]];
  // Pixels across an edge replace the plain copy made above.
  for (const Mixed& m : mixed_columns_)
    out[m.x] = Mix(in[m.tap.index], in[m.tap.index + 1], m.tap.weight);
  return out;
}

namespace {

void MixRows(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b,
             std::uint32_t* __restrict out, int count, int weight, std::uint32_t alpha) {
  // Byte by byte, as Mix does it per component, so that the compiler can use 16-bit lanes.
  const auto* pa = reinterpret_cast<const std::uint8_t*>(a);
  const auto* pb = reinterpret_cast<const std::uint8_t*>(b);
  auto* po = reinterpret_cast<std::uint8_t*>(out);
  const auto w = static_cast<std::uint16_t>(weight), v = static_cast<std::uint16_t>(256 - weight);
  // The weights add up to 256, so the sum is at most 255 * 256 and fits 16 bits: 100 and 200 at
  // weight 64 give 32000 >> 8 = 125.
  for (int i = 0; i < count * 4; ++i)
    po[i] = static_cast<std::uint8_t>((pa[i] * v + pb[i] * w) >> 8);
  if (alpha)
    for (int x = 0; x < count; ++x) out[x] |= alpha;
}

void CopyRow(const std::uint32_t* __restrict a, std::uint32_t* __restrict out, int count,
             std::uint32_t alpha) {
  for (int x = 0; x < count; ++x) out[x] = a[x] | alpha;
}

}  // namespace

void Scaler::Scale(const std::uint32_t* frame, int frame_pitch, std::uint32_t* out, int out_pitch,
                   std::uint32_t alpha) {
  // Raised before any line is asked for, which outdates the cached lines, also right after
  // Configure has set both counters to 0.
  ++pass_;
  const std::size_t row_bytes = static_cast<std::size_t>(target_.width) * sizeof(std::uint32_t);
  for (int y = 0; y < target_.height; ++y) {
    const Tap t = rows_[static_cast<std::size_t>(y)];
    std::uint32_t* row = out + static_cast<std::ptrdiff_t>(y) * out_pitch;
    const std::uint32_t* a = ScaledLine(frame, frame_pitch, t.index);
    if (t.weight) {
      // `a` stays valid over the second call: ScaledLine fills another line of lines_ and does not
      // resize it.
      MixRows(a, ScaledLine(frame, frame_pitch, t.index + 1), row, target_.width, t.weight, alpha);
    } else if (alpha) {
      CopyRow(a, row, target_.width, alpha);
    } else {
      std::memcpy(row, a, row_bytes);
    }
  }
}

}  // namespace host
