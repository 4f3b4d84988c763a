// The crt look: a VGA monitor showing the frame.
//
// Each frame line is one scan line of the tube (mode 13h scans each pixel row twice, so 200 rows
// give 400 fine lines). Everything is linear light, one value per gun:
//   - across, a line is sampled by area like the smooth look, passes an aperture grille (red,
//     green and blue stripes, one output pixel each, so the grille stays regular at any size)
//     and gains a little glow, a wide blur of the line's light scattered in the glass;
//   - down, a gun's beam spreads its line's light over the rows around it: a dim beam is narrow
//     (a gaussian, so black gaps show between lines), a bright one wide (a tent, so that bright
//     lines merge into an even area). So each line is prepared as two planes, its light in the
//     narrow beam and in the wide one, and a row adds up the planes of its nearest lines, each
//     with that beam's share of light falling on the row.
// Every line's beams put exactly its light on the screen (the weights of the rows it reaches add
// up to one line), and the grille's stripes average one, so a flat area keeps its colour; where
// the pattern would be finer than the output's pixels (small windows), it fades out.
// The sum is encoded with the display's (sRGB) transfer curve.

#include <algorithm>
#include <array>
#include <cmath>

#include "host/look/crt_model.h"
#include "host/look/renderer.h"

namespace host {

namespace {

// A row's light between two lines: each line's two planes with its two beams' weights.
RUVADORU_LOOK_CLONES void SumTwoLines(const std::uint16_t* __restrict a,
                                      const std::uint16_t* __restrict b,
                                      const std::uint16_t (&weights)[4],
                                      std::uint16_t* __restrict sum, std::size_t n) {
  // 16-bit weights, so that each product's high half is one multiply of 16-bit lanes; the
  // products in unsigned 32 bits, as two 16-bit values promoted to int may overflow it.
  const std::uint32_t an = weights[0], aw = weights[1], bn = weights[2], bw = weights[3];
  for (std::size_t i = 0; i < n; ++i)
    sum[i] = static_cast<std::uint16_t>((a[i] * an >> 16) + (a[n + i] * aw >> 16) +
                                        (b[i] * bn >> 16) + (b[n + i] * bw >> 16));
}

// A row's light through the display's transfer curve: `level` has an 8-bit level for each step
// of light.
template <PixelOrder kOrder>
void EncodeRow(const std::uint8_t* __restrict level, const std::uint16_t* __restrict sum,
               std::size_t width, std::uint32_t* __restrict out) {
  for (std::size_t x = 0; x < width; ++x)
    out[x] =
        PackPixel(level[sum[x] >> crt::kEncodeShift], level[sum[width + x] >> crt::kEncodeShift],
                  level[sum[2 * width + x] >> crt::kEncodeShift], kOrder);
}
class CrtRenderer final : public Renderer {
 public:
  void Configure(Size frame, Size target, PixelOrder order) override {
    frame_size_ = frame;
    target_ = target;
    const auto width = static_cast<std::size_t>(target.width);
    columns_ = AreaTaps(frame.width, target.width);

    const crt::Scales scales = crt::ScalesFor(frame, target);
    narrow_share_ = scales.narrow_share;
    stripes_.resize(3 * width);
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t x = 0; x < width; ++x)
        stripes_[c * width + x] =
            static_cast<float>(x % 3 == c ? 2 * scales.grille : -scales.grille);
    glow_step_ = scales.glow_step;
    pad_ = 2 * glow_step_;
    repeat_ =
        target.width % frame.width == 0 ? static_cast<std::size_t>(target.width / frame.width) : 0;
    column_weights_.resize(width);
    for (std::size_t x = 0; x < width; ++x)
      column_weights_[x] = static_cast<float>(columns_[x].weight) / 256;
    to_linear_ = crt::ToLinear();
    to_level_ = crt::ToLevel();
    order_ = order;

    rows_ = crt::RowsFor(frame.height, target.height);
    ring_.Resize(6 * width);
    sum_.resize(3 * width);
    dot_light_.resize(3 * static_cast<std::size_t>(frame.width));
    light_.resize(3 * (width + 2 * pad_));
  }

  RowBand LinesOf(int row) const override {
    return rows_.rows[static_cast<std::size_t>(row)].lines;
  }

  void BeginFrame(const pc::Frame& frame) override {
    frame_ = &frame;
    ring_.Clear();
  }

  void DrawRow(int row, std::uint32_t* out) override {
    const crt::Rows::Row& r = rows_.rows[static_cast<std::size_t>(row)];
    const std::size_t n = sum_.size();
    std::uint16_t* __restrict sum = sum_.data();
    auto planes_of = [this](int line) -> const std::uint16_t* {
      return ring_.Get(line, [this](int l, std::uint16_t* p) { PrepareLine(l, p); });
    };
    auto weight = [&](int k, int beam) -> std::uint16_t {
      return rows_
          .weights[r.weights + 2 * static_cast<std::size_t>(k) + static_cast<std::size_t>(beam)];
    };
    if (r.lines.count == 2) {
      // The usual row, between two lines: in one pass.
      const std::uint16_t* a = planes_of(r.lines.first);
      const std::uint16_t* b = planes_of(r.lines.first + 1);
      const std::uint16_t weights[4] = {weight(0, 0), weight(0, 1), weight(1, 0), weight(1, 1)};
      SumTwoLines(a, b, weights, sum, n);
    } else {
      std::fill(sum, sum + n, 0);
      for (int k = 0; k < r.lines.count; ++k) {
        const std::uint16_t* __restrict planes = planes_of(r.lines.first + k);
        const std::uint32_t narrow = weight(k, 0), wide = weight(k, 1);
        for (std::size_t i = 0; i < n; ++i)
          sum[i] = static_cast<std::uint16_t>(sum[i] + (planes[i] * narrow >> 16) +
                                              (planes[n + i] * wide >> 16));
      }
    }
    Encode(sum, n / 3, out);
  }

 private:
  void Encode(const std::uint16_t* sum, std::size_t width, std::uint32_t* out) const {
    if (order_ == PixelOrder::kXrgb) {
      EncodeRow<PixelOrder::kXrgb>(to_level_.data(), sum, width, out);
    } else {
      EncodeRow<PixelOrder::kRgba>(to_level_.data(), sum, width, out);
    }
  }

  // The line's two planes: for each gun (red, green, blue one after the other across the whole
  // width), its light in the narrow beam, then in the wide one.
  RUVADORU_LOOK_CLONES void PrepareLine(int line, std::uint16_t* planes) {
    const std::size_t width = static_cast<std::size_t>(target_.width);
    const std::size_t dots = static_cast<std::size_t>(frame_size_.width);
    const std::uint32_t* in =
        frame_->pixels.data() + static_cast<std::ptrdiff_t>(line) * frame_size_.width;
    // Each dot's light, then each pixel's by area, into the middle of a row padded with its ends
    // for the glow.
    float* __restrict dot_light = dot_light_.data();
    for (std::size_t x = 0; x < dots; ++x)
      for (std::size_t c = 0; c < 3; ++c)
        dot_light[c * dots + x] = to_linear_[in[x] >> (16 - 8 * c) & 0xff];
    const std::size_t padded = width + 2 * pad_;
    for (std::size_t c = 0; c < 3; ++c) {
      const float* __restrict from = dot_light + c * dots;
      float* __restrict light = light_.data() + c * padded + pad_;
      if (repeat_ == 1) {
        std::copy(from, from + dots, light);
      } else if (repeat_ == 2) {
        for (std::size_t x = 0; x < dots; ++x) light[2 * x] = light[2 * x + 1] = from[x];
      } else if (repeat_ > 2) {
        for (std::size_t x = 0; x < dots; ++x) std::fill_n(light + x * repeat_, repeat_, from[x]);
      } else {
        for (std::size_t x = 0; x < width; ++x) {
          const FilterTap t = columns_[x];
          const float a = from[t.index], b = from[t.index + (t.weight > 0)];
          light[x] = a + column_weights_[x] * (b - a);
        }
      }
      std::fill(light - pad_, light, light[0]);
      std::fill(light + width, light + width + pad_, light[width - 1]);
    }
    const float* __restrict stripes = stripes_.data();
    const float narrow_share = narrow_share_;
    const auto step = static_cast<std::ptrdiff_t>(glow_step_);
    std::uint16_t* __restrict narrow = planes;
    std::uint16_t* __restrict wide = planes + 3 * width;
    for (std::size_t c = 0; c < 3; ++c) {
      const float* __restrict light = light_.data() + c * padded + pad_;
      const std::size_t o = c * width;
      for (std::size_t x = 0; x < width; ++x) {
        const auto i = static_cast<std::ptrdiff_t>(x);
        const float l = light[x], dark = 1 - l;
        // The glow: a wide blur of the light, five taps a step apart.
        const float glow = (light[i - 2 * step] + light[i + 2 * step]) * 0.1f +
                           (light[i - step] + light[i + step]) * 0.2f + l * 0.4f;
        // The grille shows less on bright dots, whose light spreads over the neighbouring
        // stripes.
        const float beam = static_cast<float>(1 - crt::kGlow) * l * (1 + dark * stripes[o + x]);
        const float narrow_part = dark * narrow_share;
        narrow[o + x] = static_cast<std::uint16_t>(beam * narrow_part * crt::kLinearOne + 0.5f);
        wide[o + x] = static_cast<std::uint16_t>(
            (beam * (1 - narrow_part) + static_cast<float>(crt::kGlow) * glow) * crt::kLinearOne +
            0.5f);
      }
    }
  }

  Size frame_size_, target_;
  std::vector<FilterTap> columns_;
  std::vector<float> stripes_;  // the grille's gain less one, per gun and pixel, at full dark
  float narrow_share_ = 1;      // of a black line's light, in the narrow beam
  std::size_t glow_step_ = 1;   // pixels between the glow's taps
  std::size_t pad_ = 2;         // pixels each side of a padded row: two glow steps
  std::size_t repeat_ = 0;      // pixels a dot, when that is whole
  std::vector<float> column_weights_;
  crt::Rows rows_;
  std::array<float, 256> to_linear_{};
  std::vector<std::uint8_t> to_level_;  // a gun's light to its 8-bit level
  PixelOrder order_ = PixelOrder::kXrgb;
  LineRing<std::uint16_t> ring_;
  std::vector<std::uint16_t> sum_;
  std::vector<float> dot_light_, light_;
  const pc::Frame* frame_ = nullptr;
};

}  // namespace

std::unique_ptr<Renderer> MakeCrtRenderer() {
  return std::make_unique<CrtRenderer>();
}

}  // namespace host
