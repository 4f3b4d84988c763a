#include "host/record/yuv.h"

#include <algorithm>
#include <cstddef>

namespace host::record {

namespace {

// BT.709: Y' = 0.2126 R + 0.7152 G + 0.0722 B; Cb and Cr are B - Y' and R - Y' over 1.8556 and
// 1.5748. The video range takes 219 steps of luma and 224 of chroma for the 255 of RGB.
constexpr double kR = 0.2126, kG = 0.7152, kB = 0.0722;
constexpr double kLuma = 219.0 / 255, kChroma = 224.0 / 255;

// Rows a converting thread takes at a time (even, for the chroma rows): small enough that the
// threads share a picture evenly, large enough that taking them costs nothing.
constexpr int kBandRows = 32;

// All in 16-bit lanes, products by their high half (the compiler's pmulhuw and pmulhw): luma
// from components in the high byte by unsigned 0.16 factors, in 256ths of a step; chroma from
// sums of four components (10 bits) shifted by 5 by signed 0.15 factors, in 64ths of a step.
constexpr std::uint16_t Unsigned16(double v) {
  return static_cast<std::uint16_t>(v * 65536 + 0.5);
}
constexpr std::int16_t Signed15(double v) {
  return static_cast<std::int16_t>(v * 32768 + (v < 0 ? -0.5 : 0.5));
}
constexpr std::uint16_t kYr = Unsigned16(kR * kLuma), kYg = Unsigned16(kG * kLuma),
                        kYb = Unsigned16(kB * kLuma);
constexpr std::int16_t kUr = Signed15(-kR / 1.8556 * kChroma),
                       kUg = Signed15(-kG / 1.8556 * kChroma), kUb = Signed15(0.5 * kChroma);
constexpr std::int16_t kVr = Signed15(0.5 * kChroma), kVg = Signed15(-kG / 1.5748 * kChroma),
                       kVb = Signed15(-kB / 1.5748 * kChroma);

std::uint16_t High(std::uint16_t a, std::uint16_t b) {
  return static_cast<std::uint16_t>((std::uint32_t{a} * b) >> 16);
}
std::int16_t High(std::int16_t a, std::int16_t b) {
  return static_cast<std::int16_t>((std::int32_t{a} * b) >> 16);
}

void LumaRow(const std::uint32_t* in, int width, std::uint8_t* out) {
  for (int x = 0; x < width; ++x) {
    const std::uint32_t p = in[x];
    const auto r = static_cast<std::uint16_t>(p >> 8 & 0xff00);
    const auto g = static_cast<std::uint16_t>(p & 0xff00);
    const auto b = static_cast<std::uint16_t>(p << 8);
    out[x] = static_cast<std::uint8_t>(
        (High(r, kYr) + High(g, kYg) + High(b, kYb) + (16 << 8) + (1 << 7)) >> 8);
  }
}

void ChromaRow(const std::uint32_t* top, const std::uint32_t* bottom, int width, std::uint8_t* cb,
               std::uint8_t* cr) {
  constexpr std::uint32_t kPair = 0xff00ff;  // two components, each with room to add four
  for (int x = 0; x < width / 2; ++x) {
    const std::uint32_t a = top[2 * x], b = top[2 * x + 1], c = bottom[2 * x],
                        d = bottom[2 * x + 1];
    const std::uint32_t rb = (a & kPair) + (b & kPair) + (c & kPair) + (d & kPair);
    const std::uint32_t g4 =
        (a >> 8 & kPair) + (b >> 8 & kPair) + (c >> 8 & kPair) + (d >> 8 & kPair);
    const auto r = static_cast<std::int16_t>((rb >> 16) << 5);
    const auto g = static_cast<std::int16_t>((g4 & 0xffff) << 5);
    const auto bl = static_cast<std::int16_t>((rb & 0xffff) << 5);
    constexpr int kOffset = (128 << 6) + (1 << 5);
    cb[x] = static_cast<std::uint8_t>((High(r, kUr) + High(g, kUg) + High(bl, kUb) + kOffset) >> 6);
    cr[x] = static_cast<std::uint8_t>((High(r, kVr) + High(g, kVg) + High(bl, kVb) + kOffset) >> 6);
  }
}

}  // namespace

// The same loops twice as wide where the processor has AVX2, chosen when the program loads.
__attribute__((target_clones("avx2", "default"))) void ToYuv420(const std::uint32_t* pixels,
                                                                int pitch, int width, int height,
                                                                int first, int count,
                                                                const PlanarPicture& out) {
  const int end = std::min(height, first + count);
  for (int y = first; y < end; ++y)
    LumaRow(pixels + static_cast<std::ptrdiff_t>(y) * pitch, width,
            out.planes[0] + static_cast<std::ptrdiff_t>(y) * out.pitches[0]);
  for (int y = first / 2; y < (end + 1) / 2; ++y) {
    const std::uint32_t* top = pixels + static_cast<std::ptrdiff_t>(2 * y) * pitch;
    ChromaRow(top, top + pitch, width,
              out.planes[1] + static_cast<std::ptrdiff_t>(y) * out.pitches[1],
              out.planes[2] + static_cast<std::ptrdiff_t>(y) * out.pitches[2]);
  }
}

Yuv420Converter::Yuv420Converter(int helpers) {
  for (int i = 0; i < helpers; ++i) {
    helpers_.emplace_back([this] {
      std::unique_lock lock(mutex_);
      while (true) {
        work_.wait(lock, [this] { return stopping_ || claimed_ < bands_; });
        if (stopping_) return;
        ConvertBands(lock);
      }
    });
  }
}

Yuv420Converter::~Yuv420Converter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void Yuv420Converter::Convert(const std::uint32_t* pixels, int width, int height,
                              const PlanarPicture& out) {
  std::unique_lock lock(mutex_);
  pixels_ = pixels;
  width_ = width;
  height_ = height;
  out_ = out;
  bands_ = (height + kBandRows - 1) / kBandRows;
  claimed_ = finished_ = 0;
  work_.notify_all();
  ConvertBands(lock);
  done_.wait(lock, [this] { return finished_ == bands_; });
}

void Yuv420Converter::ConvertBands(std::unique_lock<std::mutex>& lock) {
  while (claimed_ < bands_) {
    const int band = claimed_++;
    lock.unlock();
    ToYuv420(pixels_, width_, width_, height_, band * kBandRows, kBandRows, out_);
    lock.lock();
    if (++finished_ == bands_) done_.notify_all();
  }
}

}  // namespace host::record
