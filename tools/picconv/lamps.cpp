#include <algorithm>
#include <cmath>
#include <tuple>

#include "tools/picconv/image.h"
#include "tools/picgen/lamp.h"

namespace picconv {

namespace {

constexpr int kWidth = picgen::kWidth, kHeight = picgen::kHeight;
constexpr int kCreditRows = 8;  // the credit line's text row, drawn over the picture
constexpr int kStep = 2;        // between the places tried

// Sums over any box of a plane, from its table of sums of the boxes from the top left.
class BoxSums {
 public:
  template <typename Value>
  explicit BoxSums(Value value) : sums_((kWidth + 1) * (kHeight + 1)) {
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        sums_[At(x + 1, y + 1)] =
            value(x, y) + sums_[At(x, y + 1)] + sums_[At(x + 1, y)] - sums_[At(x, y)];
  }
  // Over columns [left, right] and rows [top, bottom].
  double Sum(int left, int top, int right, int bottom) const {
    return sums_[At(right + 1, bottom + 1)] - sums_[At(left, bottom + 1)] -
           sums_[At(right + 1, top)] + sums_[At(left, top)];
  }

 private:
  static int At(int x, int y) { return y * (kWidth + 1) + x; }
  std::vector<double> sums_;
};

}  // namespace

std::vector<Point> FindLampPlaces(const Image& screen) {
  const auto brightness = [&](int x, int y) {
    const std::uint8_t* p = &screen.rgb[(y * kWidth + x) * 3];
    return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
  };
  const BoxSums light(brightness);
  const BoxSums light_squared([&](int x, int y) { return brightness(x, y) * brightness(x, y); });
  const BoxSums bars([&](int x, int y) {
    return screen.alpha.empty() || screen.alpha[y * kWidth + x] >= 128 ? 0.0 : 1.0;
  });

  // Every place where a whole lamp fits, the calmest first.
  struct Place {
    double variance;
    bool over_bars;
    Point centre;
  };
  std::vector<Place> places;
  constexpr double kArea = (kLampLeft + kLampRight + 1) * (kLampUp + kLampDown + 1);
  for (int y = kCreditRows + kLampUp; y + kLampDown < kHeight; y += kStep)
    for (int x = kLampLeft; x + kLampRight < kWidth; x += kStep) {
      const int left = x - kLampLeft, top = y - kLampUp, right = x + kLampRight,
                bottom = y + kLampDown;
      const double mean = light.Sum(left, top, right, bottom) / kArea;
      places.push_back({light_squared.Sum(left, top, right, bottom) / kArea - mean * mean,
                        bars.Sum(left, top, right, bottom) > 0,
                        {x, y}});
    }
  std::stable_sort(places.begin(), places.end(),
                   [](const Place& a, const Place& b) { return a.variance < b.variance; });

  // Apart on the screen, where a line is 6/5 of a column.
  const auto apart = [](Point a, Point b, double distance) {
    return std::hypot(a.x - b.x, (a.y - b.y) * kPixelHeight) >= distance;
  };
  for (const bool bars_allowed : {false, true})
    for (const double distance : {kWidth / 4.0, kWidth / 8.0, picgen::kLampRing * 2}) {
      std::vector<Point> chosen;
      for (const Place& place : places) {
        if (place.over_bars && !bars_allowed) continue;
        if (std::all_of(chosen.begin(), chosen.end(),
                        [&](Point c) { return apart(c, place.centre, distance); }))
          chosen.push_back(place.centre);
        if (chosen.size() == 3) {
          std::sort(chosen.begin(), chosen.end(),
                    [](Point a, Point b) { return std::tie(a.x, a.y) < std::tie(b.x, b.y); });
          return chosen;
        }
      }
    }
  return {};  // not reached: three lamps always fit apart on the screen
}

}  // namespace picconv
