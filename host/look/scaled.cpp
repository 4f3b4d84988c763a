// The sharp and smooth looks: every target row is one frame line or a mix of two, scaled across.
// At whole multiples across, a row is mixed at the frame's width and each dot then repeated;
// otherwise each frame line is scaled across once into the ring, and rows copy or mix those.

#include <algorithm>
#include <cstring>

#include "host/look/renderer.h"

namespace host {

namespace {

void MixRows(const std::uint32_t* __restrict a, const std::uint32_t* __restrict b,
             std::uint32_t* __restrict out, int count, int weight) {
  // Byte by byte, as Mix does it, so that the compiler can use 16-bit lanes.
  const auto* pa = reinterpret_cast<const std::uint8_t*>(a);
  const auto* pb = reinterpret_cast<const std::uint8_t*>(b);
  auto* po = reinterpret_cast<std::uint8_t*>(out);
  const auto w = static_cast<std::uint16_t>(weight), v = static_cast<std::uint16_t>(256 - weight);
  for (int i = 0; i < count * 4; ++i)
    po[i] = static_cast<std::uint8_t>((pa[i] * v + pb[i] * w) >> 8);
}

class ScaledRenderer final : public Renderer {
 public:
  explicit ScaledRenderer(bool smooth) : smooth_(smooth) {}

  void Configure(Size frame, Size target, PixelOrder order) override {
    target_ = target;
    order_ = order;
    dots_ = frame.width;
    columns_.clear();
    mixed_columns_.clear();
    const std::vector<FilterTap> columns =
        smooth_ ? AreaTaps(frame.width, target.width) : CentreTaps(frame.width, target.width);
    for (int x = 0; x < target.width; ++x) {
      const FilterTap t = columns[static_cast<std::size_t>(x)];
      columns_.push_back(t.index);
      if (t.weight) mixed_columns_.push_back({x, t});
    }
    // Whole multiples across: every dot becomes `repeat_` equal pixels.
    repeat_ = target.width % frame.width == 0 ? target.width / frame.width : 0;
    rows_ =
        smooth_ ? AreaTaps(frame.height, target.height) : CentreTaps(frame.height, target.height);
    // Each path's buffer only: the ring for widths that are not whole multiples.
    ring_.Resize(repeat_ ? 0 : static_cast<std::size_t>(target.width));
    mixed_.resize(repeat_ ? static_cast<std::size_t>(frame.width) : 0);
  }

  RowBand LinesOf(int row) const override {
    const FilterTap t = rows_[static_cast<std::size_t>(row)];
    return {t.index, t.weight ? 2 : 1};
  }

  void BeginFrame(const pc::Frame& frame) override {
    frame_ = &frame;
    ring_.Clear();
  }

  void DrawRow(int row, std::uint32_t* out) override {
    const FilterTap t = rows_[static_cast<std::size_t>(row)];
    if (repeat_) {
      const std::uint32_t* line = Line(t.index);
      if (t.weight) {
        MixRows(line, Line(t.index + 1), mixed_.data(), dots_, t.weight);
        line = mixed_.data();
      }
      ScaleLine(line, out);
      return;
    }
    auto prepare = [this](int line, std::uint32_t* scaled) { ScaleLine(Line(line), scaled); };
    const std::uint32_t* a = ring_.Get(t.index, prepare);
    if (t.weight) {
      MixRows(a, ring_.Get(t.index + 1, prepare), out, target_.width, t.weight);
    } else {
      std::memcpy(out, a, static_cast<std::size_t>(target_.width) * sizeof(*out));
    }
  }

 private:
  // A target pixel across the edge of two dots.
  struct Mixed {
    int x = 0;
    FilterTap tap;
  };

  const std::uint32_t* Line(int line) const {
    return frame_->pixels.data() + static_cast<std::ptrdiff_t>(line) * dots_;
  }

  void ScaleLine(const std::uint32_t* in, std::uint32_t* out) const {
    if (order_ == PixelOrder::kXrgb) {
      ScaleLine<PixelOrder::kXrgb>(in, out);
    } else {
      ScaleLine<PixelOrder::kRgba>(in, out);
    }
  }

  template <PixelOrder kOrder>
  void ScaleLine(const std::uint32_t* __restrict in, std::uint32_t* __restrict out) const {
    // Fixed counts for the common multiples, so that the compiler vectorises them.
    switch (repeat_) {
      case 1:
        for (int x = 0; x < dots_; ++x) out[x] = ConvertPixel(in[x], kOrder);
        return;
      case 2:
        for (int x = 0; x < dots_; ++x) out[2 * x] = out[2 * x + 1] = ConvertPixel(in[x], kOrder);
        return;
      case 3:
        for (int x = 0; x < dots_; ++x)
          out[3 * x] = out[3 * x + 1] = out[3 * x + 2] = ConvertPixel(in[x], kOrder);
        return;
      case 0: break;
      default:
        for (int x = 0; x < dots_; ++x)
          std::fill_n(out + x * repeat_, repeat_, ConvertPixel(in[x], kOrder));
        return;
    }
    const int* columns = columns_.data();
    for (int x = 0; x < target_.width; ++x) out[x] = ConvertPixel(in[columns[x]], kOrder);
    for (const Mixed& m : mixed_columns_)
      out[m.x] = Mix(out[m.x], ConvertPixel(in[m.tap.index + 1], kOrder), m.tap.weight);
  }

  bool smooth_;
  Size target_;
  PixelOrder order_ = PixelOrder::kXrgb;
  int dots_ = 0;
  int repeat_ = 0;
  std::vector<int> columns_;  // the dot each target pixel takes first
  std::vector<Mixed> mixed_columns_;
  std::vector<FilterTap> rows_;
  LineRing<std::uint32_t> ring_;
  std::vector<std::uint32_t> mixed_;  // a mix of two frame lines, before it is scaled across
  const pc::Frame* frame_ = nullptr;
};

}  // namespace

std::unique_ptr<Renderer> MakeScaledRenderer(bool smooth) {
  return std::make_unique<ScaledRenderer>(smooth);
}

}  // namespace host
