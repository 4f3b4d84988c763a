#pragma once
// The presentation pipeline: turns the VGA's frames into the picture a person sees, at any size,
// for every front end (the window, shots with a look, the recorder, the web page).
//
//   sharp   each output pixel takes the dot under its centre: at whole multiples every dot
//           becomes an exact block of pixels
//   smooth  each output pixel averages the dots it covers, so every dot keeps one size and only
//           the pixels across a dot's edge mix two colours (the default)
//   crt     a VGA monitor showing the frame: each of the frame's scan lines is drawn by a beam
//           whose height grows with its brightness, through an aperture grille regular at the
//           output size, with a little glow, computed in linear light and encoded with the
//           display's gamma; dark lines show fine black gaps, bright ones merge
//
// One pass: every output row is written once, straight into the target, from a few horizontally
// scaled frame lines kept in a small ring. A Draw into the same target as the previous one
// rewrites only the rows whose frame lines changed and says which rows those were, so a window
// sends only them to the display.
//
// Plain C++ with no platform library: inner loops are written for the compiler to vectorise.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "host/look/geometry.h"
#include "pc/frame.h"

namespace host {

enum class Look : std::uint8_t { kSharp, kSmooth, kCrt };

// "sharp", "smooth", "crt"; nullopt for any other name.
std::optional<Look> LookNamed(std::string_view name);
const char* NameOf(Look look);

// Where the window draws its look: on a hardware GPU when there is one (auto), through OpenGL
// whatever its renderer (on), or on the CPU (off). Captures always use the CPU pipeline.
enum class Gpu : std::uint8_t { kAuto, kOn, kOff };
// "auto", "on", "off"; nullopt for any other name.
std::optional<Gpu> GpuNamed(std::string_view name);
// A renderer that draws on the CPU (a software rasteriser), by the name OpenGL or WebGL gives
// it: auto leaves such a one alone, as the rasteriser would cost more than the CPU's look.
bool IsSoftwareRenderer(std::string_view renderer);

// How an output pixel's 32 bits are laid out; alpha is always opaque (0xff).
enum class PixelOrder : std::uint8_t {
  kXrgb,  // a 32-bit word 0xAARRGGBB: SDL's RGB888/ARGB8888, FFmpeg's BGRA/BGR0 on little endian
  kRgba,  // bytes R, G, B, A in memory: a canvas' ImageData, FFmpeg's RGBA
};

// Where a Draw writes: `size` pixels starting at `pixels`, rows `pitch` pixels apart.
struct Target {
  std::uint32_t* pixels = nullptr;
  Size size;
  int pitch = 0;  // in pixels, at least size.width
  PixelOrder order = PixelOrder::kXrgb;
};

// Rows of the target, [first, first + count).
struct RowBand {
  int first = 0;
  int count = 0;
  friend bool operator==(RowBand, RowBand) = default;
};

// Which lines of a frame differ from those of the frame it saw before: all of them the first
// time, after Reset or when the frame's size changes. A frame that follows the one seen says so
// itself (pc::Frame::line_changed); only after a gap are the lines compared with a copy, which is
// kept while frames come with gaps.
class LineDiff {
 public:
  // Takes `frame` as the one seen; returns the number of its lines that changed.
  int Update(const pc::Frame& frame);
  void Reset() { valid_ = false; }
  // Whether any of `lines` changed in the last Update.
  bool AnyChanged(RowBand lines) const {
    const auto first = static_cast<std::size_t>(lines.first);
    return changed_before_[first + static_cast<std::size_t>(lines.count)] != changed_before_[first];
  }
  // The runs of lines that changed in the last Update, top to bottom, into `bands`.
  void ChangedBands(std::vector<RowBand>& bands) const;

 private:
  bool valid_ = false;
  Size size_;
  std::uint64_t last_number_ = 0;          // the frame seen
  std::vector<std::uint32_t> last_frame_;  // a copy of it, while copy_valid_
  bool copy_valid_ = false;
  std::vector<int> changed_before_;  // changed lines above each line, for range look-ups
};

class Renderer;

class Pipeline {
 public:
  explicit Pipeline(Look look = Look::kSmooth);
  ~Pipeline();
  Pipeline(const Pipeline&) = delete;
  Pipeline& operator=(const Pipeline&) = delete;

  Look look() const { return look_; }
  void SetLook(Look look);

  // Draws the whole frame over the whole target. When the target (pixels, size, pitch, order),
  // the frame's size and the look are those of the previous Draw, and nothing else wrote the
  // target since (else call Invalidate), only the rows that the changed frame lines reach are
  // written. Returns the rows written, top to bottom; valid until the next call.
  const std::vector<RowBand>& Draw(const pc::Frame& frame, const Target& target);
  // The next Draw writes every row.
  void Invalidate() { valid_ = false; }

 private:
  void Configure(const pc::Frame& frame, const Target& target);

  Look look_;
  std::unique_ptr<Renderer> renderer_;
  bool valid_ = false;
  Target last_target_;
  Size last_frame_size_;
  LineDiff lines_;  // against the frame of the previous Draw
  std::vector<RowBand> bands_;
};

// Where `frame` goes in an output of `output`'s size: PictureRect with the frame's own display.
Rect PictureRect(const pc::Frame& frame, Size output, bool integer_scale);

// Draws `frame` through `look` into a new `size` picture (0xAARRGGBB), in the CRT's 4:3 area
// that PictureRect gives, black around it: a picture as the window of that size shows it.
std::vector<std::uint32_t> RenderPicture(const pc::Frame& frame, Size size, Look look,
                                         bool integer_scale);

}  // namespace host
