/*
 * Turns an emulated frame into output pixels and redraws only the rows that need it.
 * Pipeline::Draw first settles the renderer and its own validity in Configure, then lets LineDiff
 * find the changed lines, and asks the renderer which lines each output row draws on, so that rows
 * without a changed line are skipped. RenderPicture runs the same path once on a fresh pipeline.
 * AreaTaps and CentreTaps compute the horizontal sampling tables.
 */
#include "host/look/look.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/look/renderer.h"

namespace host {

namespace {

// Both directions of the name lookup read this table, so a look missing here cannot be named and
// prints as "?".
constexpr std::pair<Look, const char*> kNames[] = {
    {Look::kSharp, "sharp"}, {Look::kSmooth, "smooth"}, {Look::kCrt, "crt"}};

std::unique_ptr<Renderer> MakeRenderer(Look look) {
  return look == Look::kCrt ? MakeCrtRenderer() : MakeScaledRenderer(look == Look::kSmooth);
}

}  // namespace

std::optional<Look> LookNamed(std::string_view name) {
  for (const auto& [look, look_name] : kNames)
    if (name == look_name) return look;
  return std::nullopt;
}

const char* NameOf(Look look) {
  for (const auto& [l, name] : kNames)
    if (l == look) return name;
  return "?";
}

std::optional<Gpu> GpuNamed(std::string_view name) {
  if (name == "auto") return Gpu::kAuto;
  if (name == "on") return Gpu::kOn;
  if (name == "off") return Gpu::kOff;
  return std::nullopt;
}

// A case-sensitive substring search, hence both spellings of "software"; an empty name counts as
// hardware.
bool IsSoftwareRenderer(std::string_view renderer) {
  for (const char* name : {"llvmpipe", "softpipe", "swrast", "Software", "software", "SwiftShader"})
    if (renderer.find(name) != std::string_view::npos) return true;
  return false;
}

std::vector<FilterTap> AreaTaps(int from, int to) {
  std::vector<FilterTap> taps(static_cast<std::size_t>(std::max(to, 0)));
  const double step = static_cast<double>(from) / to;  // dots a pixel spans
  for (int j = 0; j < to; ++j) {
    FilterTap& t = taps[static_cast<std::size_t>(j)];
    const double begin = j * step, end = (j + 1) * step;
    t.index = std::min(from - 1, static_cast<int>(begin));
    const double edge = t.index + 1;
    // The weight is the part of the pixel, in 256ths, that lies over the next dot. From 320 to
    // 480, pixel 1 spans dots 0.67 to 1.33, so it takes dot 0 with weight 128. The last dot has no
    // right neighbour and keeps weight 0.
    if (end > edge && t.index + 1 < from)
      t.weight = std::clamp(static_cast<int>(std::lround(256 * (end - edge) / step)), 0, 256);
  }
  return taps;
}

std::vector<FilterTap> CentreTaps(int from, int to) {
  std::vector<FilterTap> taps(static_cast<std::size_t>(std::max(to, 0)));
  // In whole numbers, so that whole multiples replicate exactly.
  for (int j = 0; j < to; ++j)
    taps[static_cast<std::size_t>(j)].index = static_cast<int>(
        std::min<std::int64_t>(from - 1, (2 * static_cast<std::int64_t>(j) + 1) * from / (2 * to)));
  return taps;
}

int LineDiff::Update(const pc::Frame& frame) {
  const Size size{frame.width, frame.height};
  if (size != size_) valid_ = false;
  size_ = size;
  const auto width = static_cast<std::size_t>(frame.width);
  const auto lines = static_cast<std::size_t>(frame.height);
  // The frame's own flags only describe the step from the frame just before it, so they count only
  // when the numbers are consecutive.
  const bool follows =
      valid_ && frame.number == last_number_ + 1 && frame.line_changed.size() == lines;
  const bool compare = valid_ && !follows && copy_valid_;
  if (!follows && !compare) last_frame_ = frame.pixels;
  // Running totals with one extra entry: flags 0, 1, 1 give 0, 0, 1, 2, so a range of lines is
  // tested with one subtraction.
  changed_before_.assign(lines + 1, 0);
  for (std::size_t i = 0; i < lines; ++i) {
    bool changed = true;
    if (follows) {
      changed = frame.line_changed[i] != 0;
    } else if (compare) {
      const std::uint32_t* now = frame.pixels.data() + i * width;
      std::uint32_t* before = last_frame_.data() + i * width;
      changed = std::memcmp(now, before, width * sizeof(*now)) != 0;
      if (changed) std::memcpy(before, now, width * sizeof(*now));
    }
    changed_before_[i + 1] = changed_before_[i] + changed;
  }
  valid_ = true;
  // A following frame is not copied, which leaves the copy stale. With frames 5, 6, 9, 12, frame 9
  // finds no usable copy, so all its lines count as changed and it is copied; frame 12 is compared
  // with it.
  copy_valid_ = !follows;
  last_number_ = frame.number;
  return changed_before_[lines];
}

void LineDiff::ChangedBands(std::vector<RowBand>& bands) const {
  bands.clear();
  for (std::size_t line = 0; line + 1 < changed_before_.size(); ++line) {
    if (changed_before_[line + 1] == changed_before_[line]) continue;
    const int at = static_cast<int>(line);
    if (!bands.empty() && bands.back().first + bands.back().count == at)
      ++bands.back().count;
    else
      bands.push_back({at, 1});
  }
}

Pipeline::Pipeline(Look look) : look_(look), renderer_(MakeRenderer(look)) {}
// Defined here because unique_ptr needs the complete Renderer type to delete it, and the header
// only declares it.
Pipeline::~Pipeline() = default;

void Pipeline::SetLook(Look look) {
  if (look == look_) return;
  look_ = look;
  renderer_ = MakeRenderer(look);
  valid_ = false;
  // The empty size differs from any target Draw accepts, so the next Configure is sure to set up
  // the new renderer.
  last_target_ = {};
}

void Pipeline::Configure(const pc::Frame& frame, const Target& target) {
  const Size frame_size{frame.width, frame.height};
  if (frame_size != last_frame_size_ || target.size != last_target_.size ||
      target.order != last_target_.order)
    renderer_->Configure(frame_size, target.size, target.order);
  // A new buffer or pitch needs a full redraw, but the renderer's tables stay good.
  if (frame_size != last_frame_size_ || target.pixels != last_target_.pixels ||
      target.size != last_target_.size || target.pitch != last_target_.pitch ||
      target.order != last_target_.order)
    valid_ = false;
  last_frame_size_ = frame_size;
  last_target_ = target;
}

const std::vector<RowBand>& Pipeline::Draw(const pc::Frame& frame, const Target& target) {
  bands_.clear();
  if (frame.width <= 0 || frame.height <= 0 || target.size.width <= 0 || target.size.height <= 0 ||
      !target.pixels || target.pitch < target.size.width ||
      frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height)
    return bands_;
  Configure(frame, target);

  // Must come after Configure, which may have cleared valid_. The reset makes every line count as
  // changed.
  if (!valid_) lines_.Reset();
  if (lines_.Update(frame) == 0) return bands_;

  renderer_->BeginFrame(frame);
  for (int y = 0; y < target.size.height; ++y) {
    if (!lines_.AnyChanged(renderer_->LinesOf(y))) continue;
    renderer_->DrawRow(y, target.pixels + static_cast<std::ptrdiff_t>(y) * target.pitch);
    if (!bands_.empty() && bands_.back().first + bands_.back().count == y)
      ++bands_.back().count;
    else
      bands_.push_back({y, 1});
  }
  valid_ = true;
  return bands_;
}

Rect PictureRect(const pc::Frame& frame, Size output, bool integer_scale) {
  return PictureRect({frame.width, frame.height}, {frame.display.width, frame.display.height},
                     output, integer_scale);
}

std::vector<std::uint32_t> RenderPicture(const pc::Frame& frame, Size size, Look look,
                                         bool integer_scale) {
  std::vector<std::uint32_t> picture(static_cast<std::size_t>(size.width) * size.height,
                                     0xff000000u);
  const Rect r = PictureRect(frame, size, integer_scale);
  if (r.width <= 0 || r.height <= 0) return picture;
  Pipeline pipeline(look);
  // The target starts at the rectangle's corner but keeps the whole picture's pitch, so the
  // surround stays black.
  pipeline.Draw(frame, {picture.data() + static_cast<std::ptrdiff_t>(r.y) * size.width + r.x,
                        {r.width, r.height},
                        size.width,
                        PixelOrder::kXrgb});
  return picture;
}

}  // namespace host
