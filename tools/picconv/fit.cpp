#include <algorithm>
#include <cmath>
#include <vector>

#include "tools/picconv/image.h"

namespace picconv {

namespace {

constexpr int kScreenWidth = 320;
constexpr int kScreenHeight = 200;

// The weights that make `count` samples from the source pixels [start, start + length) of a
// line `size` pixels long: a tent as wide as a source pixel when enlarging and as wide as the
// output pixel when reducing, so that every source pixel counts.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

std::vector<Taps> TapsFor(int count, double start, double length, int size) {
  const double step = length / count;
  const double radius = std::max(1.0, step);
  std::vector<Taps> all(count);
  for (int i = 0; i < count; ++i) {
    const double centre = start + (i + 0.5) * step;
    const int first = std::max(0, static_cast<int>(std::floor(centre - radius)));
    const int last = std::min(size - 1, static_cast<int>(std::ceil(centre + radius)));
    Taps& taps = all[i];
    taps.first = first;
    double sum = 0;
    for (int x = first; x <= last; ++x) {
      const double w = std::max(0.0, 1.0 - std::abs(x + 0.5 - centre) / radius);
      taps.weights.push_back(static_cast<float>(w));
      sum += w;
    }
    for (float& w : taps.weights) w = static_cast<float>(w / sum);
  }
  return all;
}

// A plane of `channels` bytes a pixel through the column and row taps: across first, every
// source row the rows' taps reach, then down.
std::vector<std::uint8_t> Resample(const std::vector<std::uint8_t>& plane, int channels, int width,
                                   const std::vector<Taps>& columns,
                                   const std::vector<Taps>& rows) {
  const int top = rows.front().first;
  const int bottom = rows.back().first + static_cast<int>(rows.back().weights.size());
  const std::size_t out_width = columns.size();
  std::vector<float> across(static_cast<std::size_t>(bottom - top) * out_width * channels);
  for (int y = top; y < bottom; ++y)
    for (std::size_t x = 0; x < out_width; ++x)
      for (int c = 0; c < channels; ++c) {
        float sum = 0;
        const Taps& taps = columns[x];
        for (std::size_t t = 0; t < taps.weights.size(); ++t)
          sum += taps.weights[t] *
                 plane[(static_cast<std::size_t>(y) * width + taps.first + t) * channels + c];
        across[(static_cast<std::size_t>(y - top) * out_width + x) * channels + c] = sum;
      }

  std::vector<std::uint8_t> out(rows.size() * out_width * channels);
  for (std::size_t y = 0; y < rows.size(); ++y)
    for (std::size_t x = 0; x < out_width; ++x)
      for (int c = 0; c < channels; ++c) {
        float sum = 0;
        const Taps& taps = rows[y];
        for (std::size_t t = 0; t < taps.weights.size(); ++t)
          sum += taps.weights[t] * across[((taps.first - top + t) * out_width + x) * channels + c];
        out[(y * out_width + x) * channels + c] =
            static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
      }
  return out;
}

}  // namespace

Image FitToScreen(const Image& image) {
  // The 4:3 part of the middle, in source pixels (which are taken as square).
  double crop_x = 0, crop_y = 0, crop_width = image.width, crop_height = image.height;
  if (image.width * 3.0 > image.height * 4.0) {
    crop_width = image.height * 4.0 / 3.0;
    crop_x = (image.width - crop_width) / 2;
  } else {
    crop_height = image.width * 3.0 / 4.0;
    crop_y = (image.height - crop_height) / 2;
  }
  const auto columns = TapsFor(kScreenWidth, crop_x, crop_width, image.width);
  const auto rows = TapsFor(kScreenHeight, crop_y, crop_height, image.height);
  Image out{kScreenWidth, kScreenHeight, Resample(image.rgb, 3, image.width, columns, rows), {}};
  if (!image.alpha.empty()) out.alpha = Resample(image.alpha, 1, image.width, columns, rows);
  return out;
}

}  // namespace picconv
