/*
 * Flattens one look's taps and weights, for one frame and target size, into arrays and constants.
 * Sharp and smooth store one index and weight pair per column and per row. Crt shares the area
 * taps across, but its rows read varying numbers of lines, so each is padded to the longest.
 */
#include "host/look/shader_tables.h"

#include <algorithm>

#include "host/look/crt_model.h"
#include "host/look/renderer.h"

namespace host {

namespace {

void AppendTaps(const std::vector<FilterTap>& taps, std::vector<std::int32_t>& out) {
  for (const FilterTap& t : taps) {
    out.push_back(t.index);
    out.push_back(t.weight);
  }
}

}  // namespace

ShaderTables MakeShaderTables(Look look, Size frame, Size target) {
  ShaderTables t;
  if (look != Look::kCrt) {
    const bool smooth = look == Look::kSmooth;
    AppendTaps(smooth ? AreaTaps(frame.width, target.width) : CentreTaps(frame.width, target.width),
               t.columns);
    AppendTaps(
        smooth ? AreaTaps(frame.height, target.height) : CentreTaps(frame.height, target.height),
        t.rows);
    return t;
  }
  AppendTaps(AreaTaps(frame.width, target.width), t.columns);
  const crt::Rows rows = crt::RowsFor(frame.height, target.height);
  int most = 0;
  for (const crt::Rows::Row& r : rows.rows) most = std::max(most, r.lines.count);
  // With at most 3 lines a row this is 4 pairs, so 8 integers from one row's start to the next.
  // Shorter rows keep zeros at their end.
  t.row_texels = 1 + most;
  t.rows.assign(2 * static_cast<std::size_t>(t.row_texels) * rows.rows.size(), 0);
  for (std::size_t y = 0; y < rows.rows.size(); ++y) {
    const crt::Rows::Row& r = rows.rows[y];
    std::int32_t* out = t.rows.data() + 2 * static_cast<std::size_t>(t.row_texels) * y;
    out[0] = r.lines.first;
    out[1] = r.lines.count;
    for (std::size_t i = 0; i < 2 * static_cast<std::size_t>(r.lines.count); ++i)
      out[2 + i] = rows.weights[r.weights + i];
  }
  const crt::Scales scales = crt::ScalesFor(frame, target);
  // Twice up and once down: one own stripe and two others sum to zero.
  t.stripe_own = static_cast<float>(2 * scales.grille);
  t.stripe_other = static_cast<float>(-scales.grille);
  t.narrow_share = scales.narrow_share;
  t.glow_step = static_cast<int>(scales.glow_step);
  t.beam_share = static_cast<float>(1 - crt::kGlow);
  t.glow_share = static_cast<float>(crt::kGlow);
  t.linear_one = crt::kLinearOne;
  t.encode_shift = crt::kEncodeShift;
  t.to_linear = crt::ToLinear();
  t.to_level = crt::ToLevel();
  return t;
}

}  // namespace host
