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

#include "host/look/renderer.h"

namespace host {

namespace {

constexpr double kNarrowSigma = 0.3;  // the dim beam's spread, in lines
constexpr double kGrille = 0.3;       // a stripe passes its own gun's light 1 + 2a, others' 1 - a
constexpr double kGlow = 0.1;         // the share of light scattered
constexpr double kGlowDots = 2;       // how far across it reaches, in dots
constexpr int kLinearOne = 65535;     // a plane's unit light
constexpr int kWeightOne = 32768;     // a row weight's unity (weights reach about 1.4)
constexpr int kSumOne = 32768;        // a row's sum: kLinearOne * kWeightOne >> 16
// The transfer curve is a table of 4096 steps of light: near black, where the curve is
// steepest, a step is under one level of 8 bits.
constexpr int kEncodeShift = 3;

double SrgbToLinear(double v) {
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
double LinearToSrgb(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The beams' profiles, in lines from a line's centre; each spreads one line of light.
double Narrow(double d) {
  // Cut at one line and scaled so that the part kept still holds it all.
  static const double kScale = [] {
    double sum = 0;
    for (int i = 0; i < 2000; ++i) {
      const double t = -1 + (i + 0.5) / 1000;
      sum += std::exp(-0.5 * t * t / (kNarrowSigma * kNarrowSigma)) / 1000;
    }
    return 1 / sum;
  }();
  return std::abs(d) >= 1 ? 0 : kScale * std::exp(-0.5 * d * d / (kNarrowSigma * kNarrowSigma));
}
double Wide(double d) {
  return std::max(0.0, 1 - std::abs(d));
}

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
    out[x] = PackPixel(level[sum[x] >> kEncodeShift], level[sum[width + x] >> kEncodeShift],
                       level[sum[2 * width + x] >> kEncodeShift], kOrder);
}
class CrtRenderer final : public Renderer {
 public:
  void Configure(Size frame, Size target, PixelOrder order) override {
    frame_size_ = frame;
    target_ = target;
    const auto width = static_cast<std::size_t>(target.width);
    columns_ = AreaTaps(frame.width, target.width);

    const double pixels_per_dot = static_cast<double>(target.width) / frame.width;
    const double rows_per_line = static_cast<double>(target.height) / frame.height;
    // Lines and stripes show where they are at least two pixels a period apart.
    narrow_share_ = static_cast<float>(std::clamp(rows_per_line - 1, 0.0, 1.0));
    const double grille = kGrille * std::clamp(pixels_per_dot - 1, 0.0, 1.0);
    stripes_.resize(3 * width);
    for (std::size_t c = 0; c < 3; ++c)
      for (std::size_t x = 0; x < width; ++x)
        stripes_[c * width + x] = static_cast<float>(x % 3 == c ? 2 * grille : -grille);
    glow_step_ =
        static_cast<std::size_t>(std::max(1L, std::lround(kGlowDots / 2 * pixels_per_dot)));
    pad_ = 2 * glow_step_;
    repeat_ =
        target.width % frame.width == 0 ? static_cast<std::size_t>(target.width / frame.width) : 0;
    column_weights_.resize(width);
    for (std::size_t x = 0; x < width; ++x)
      column_weights_[x] = static_cast<float>(columns_[x].weight) / 256;

    for (int i = 0; i < 256; ++i) to_linear_[i] = static_cast<float>(SrgbToLinear(i / 255.0));
    // Every sum a row can make, so that none needs a bound (beyond full light, white): one table
    // of bytes for the three guns, small enough to stay in the nearest cache.
    constexpr std::size_t kSteps = 65536 >> kEncodeShift;
    to_level_.resize(kSteps);
    for (std::size_t i = 0; i < kSteps; ++i)
      to_level_[i] = static_cast<std::uint8_t>(
          std::lround(255 * LinearToSrgb(std::min(1.0, (i + 0.5) / (kSumOne >> kEncodeShift)))));
    order_ = order;

    ConfigureRows();
    ring_.Resize(6 * width);
    sum_.resize(3 * width);
    dot_light_.resize(3 * static_cast<std::size_t>(frame.width));
    light_.resize(3 * (width + 2 * pad_));
  }

  RowBand LinesOf(int row) const override { return rows_[static_cast<std::size_t>(row)].lines; }

  void BeginFrame(const pc::Frame& frame) override {
    frame_ = &frame;
    ring_.Clear();
  }

  void DrawRow(int row, std::uint32_t* out) override {
    const Row& r = rows_[static_cast<std::size_t>(row)];
    const std::size_t n = sum_.size();
    std::uint16_t* __restrict sum = sum_.data();
    auto planes_of = [this](int line) -> const std::uint16_t* {
      return ring_.Get(line, [this](int l, std::uint16_t* p) { PrepareLine(l, p); });
    };
    auto weight = [&](int k, int beam) -> std::uint16_t {
      return weights_[r.weights + 2 * static_cast<std::size_t>(k) + static_cast<std::size_t>(beam)];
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

  struct Row {
    RowBand lines;            // the lines whose beams reach the row
    std::size_t weights = 0;  // in weights_: narrow and wide for each line
  };

  // The share of each beam's light that falls on each row, by area: a row spans rows_per_line
  // lines, and a line's profile is averaged over that span.
  void ConfigureRows() {
    const int rows = target_.height, lines = frame_size_.height;
    const double span = static_cast<double>(lines) / rows;  // lines a row spans
    constexpr int kSamples = 16;
    struct Share {
      int line;
      double narrow, wide;
    };
    std::vector<std::vector<Share>> shares(static_cast<std::size_t>(rows));
    std::vector<double> narrow_total(static_cast<std::size_t>(lines)),
        wide_total(static_cast<std::size_t>(lines));
    for (int y = 0; y < rows; ++y) {
      const double top = y * span, bottom = (y + 1) * span;
      int first = std::max(0, static_cast<int>(std::floor(top - 1.5)));
      int last = std::min(lines - 1, static_cast<int>(std::ceil(bottom + 0.5)));
      if (span <= 1) {
        // Rows no taller than lines take the two lines nearest their centre; what the beams'
        // tails would add further out is made up by each line's total below.
        first = std::clamp(static_cast<int>(std::floor((y + 0.5) * span - 0.5)), 0, lines - 1);
        last = std::min(lines - 1, first + 1);
      }
      for (int k = first; k <= last; ++k) {
        double narrow = 0, wide = 0;
        for (int s = 0; s < kSamples; ++s) {
          const double d = top + (s + 0.5) * span / kSamples - (k + 0.5);
          narrow += Narrow(d) / kSamples;
          wide += Wide(d) / kSamples;
        }
        if (narrow == 0 && wide == 0) continue;
        shares[static_cast<std::size_t>(y)].push_back({k, narrow, wide});
        narrow_total[static_cast<std::size_t>(k)] += narrow * span;
        wide_total[static_cast<std::size_t>(k)] += wide * span;
      }
    }
    // Each line's light in full, also at the top and bottom where part of a beam falls outside.
    rows_.assign(static_cast<std::size_t>(rows), {});
    weights_.clear();
    auto fixed = [](double w) {
      return static_cast<std::uint16_t>(std::min(65535L, std::lround(w * kWeightOne)));
    };
    for (int y = 0; y < rows; ++y) {
      const auto& row_shares = shares[static_cast<std::size_t>(y)];
      Row& r = rows_[static_cast<std::size_t>(y)];
      r.weights = weights_.size();
      r.lines = {row_shares.empty() ? 0 : row_shares.front().line,
                 static_cast<int>(row_shares.size())};
      for (const Share& s : row_shares) {
        const auto k = static_cast<std::size_t>(s.line);
        weights_.push_back(narrow_total[k] > 0 ? fixed(s.narrow / narrow_total[k]) : 0);
        weights_.push_back(wide_total[k] > 0 ? fixed(s.wide / wide_total[k]) : 0);
      }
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
        const float beam = static_cast<float>(1 - kGlow) * l * (1 + dark * stripes[o + x]);
        const float narrow_part = dark * narrow_share;
        narrow[o + x] = static_cast<std::uint16_t>(beam * narrow_part * kLinearOne + 0.5f);
        wide[o + x] = static_cast<std::uint16_t>(
            (beam * (1 - narrow_part) + static_cast<float>(kGlow) * glow) * kLinearOne + 0.5f);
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
  std::vector<Row> rows_;
  std::vector<std::uint16_t> weights_;
  float to_linear_[256] = {};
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
