#include "host/look/crt_model.h"

#include <algorithm>
#include <cmath>

namespace host::crt {

namespace {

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

}  // namespace

Scales ScalesFor(Size frame, Size target) {
  const double pixels_per_dot = static_cast<double>(target.width) / frame.width;
  const double rows_per_line = static_cast<double>(target.height) / frame.height;
  Scales s;
  s.narrow_share = static_cast<float>(std::clamp(rows_per_line - 1, 0.0, 1.0));
  s.grille = kGrille * std::clamp(pixels_per_dot - 1, 0.0, 1.0);
  s.glow_step = static_cast<std::size_t>(std::max(1L, std::lround(kGlowDots / 2 * pixels_per_dot)));
  return s;
}

std::array<float, 256> ToLinear() {
  std::array<float, 256> light{};
  for (int i = 0; i < 256; ++i)
    light[static_cast<std::size_t>(i)] = static_cast<float>(SrgbToLinear(i / 255.0));
  return light;
}

std::vector<std::uint8_t> ToLevel() {
  std::vector<std::uint8_t> level(kLevelSteps);
  for (std::size_t i = 0; i < kLevelSteps; ++i)
    level[i] = static_cast<std::uint8_t>(
        std::lround(255 * LinearToSrgb(std::min(1.0, (i + 0.5) / (kSumOne >> kEncodeShift)))));
  return level;
}

// By area: a row spans lines / rows lines, and a line's profile is averaged over that span.
Rows RowsFor(int lines, int rows) {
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
  Rows r;
  r.rows.assign(static_cast<std::size_t>(rows), {});
  auto fixed = [](double w) {
    return static_cast<std::uint16_t>(std::min(65535L, std::lround(w * kWeightOne)));
  };
  for (int y = 0; y < rows; ++y) {
    const auto& row_shares = shares[static_cast<std::size_t>(y)];
    Rows::Row& row = r.rows[static_cast<std::size_t>(y)];
    row.weights = r.weights.size();
    row.lines = {row_shares.empty() ? 0 : row_shares.front().line,
                 static_cast<int>(row_shares.size())};
    for (const Share& s : row_shares) {
      const auto k = static_cast<std::size_t>(s.line);
      r.weights.push_back(narrow_total[k] > 0 ? fixed(s.narrow / narrow_total[k]) : 0);
      r.weights.push_back(wide_total[k] > 0 ? fixed(s.wide / wide_total[k]) : 0);
    }
  }
  return r;
}

}  // namespace host::crt
