#pragma once
// Pictures of 0x00RRGGBB pixels to planar YUV 4:2:0 in the video range (16-235, 16-240) with
// BT.709's colours, as the recording's H.264 and VP9 streams are tagged. Each chroma sample is the
// mean of the 2x2 pixels it covers. Plain C++ whose loops the compiler vectorises.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace host::record {

struct PlanarPicture {
  std::uint8_t* planes[3] = {};  // Y, Cb, Cr
  int pitches[3] = {};           // in bytes
};

// Rows [first, first + count) of a width x height picture (`pitch` pixels from row to row) into
// `out`, with the chroma rows they touch. Width and height are even.
void ToYuv420(const std::uint32_t* pixels, int pitch, int width, int height, int first, int count,
              const PlanarPicture& out);

// ToYuv420 of whole pictures on the calling thread and `helpers` more, in bands of rows that each
// takes as it comes free: on a busy machine a helper that is late leaves its bands to the others.
class Yuv420Converter {
 public:
  explicit Yuv420Converter(int helpers);
  ~Yuv420Converter();
  Yuv420Converter(const Yuv420Converter&) = delete;
  Yuv420Converter& operator=(const Yuv420Converter&) = delete;

  void Convert(const std::uint32_t* pixels, int width, int height, const PlanarPicture& out);

 private:
  void ConvertBands(std::unique_lock<std::mutex>& lock);

  std::mutex mutex_;
  std::condition_variable work_, done_;
  bool stopping_ = false;
  // The picture of the moment, and its bands: claimed so far, and finished.
  const std::uint32_t* pixels_ = nullptr;
  int width_ = 0, height_ = 0;
  PlanarPicture out_;
  int bands_ = 0, claimed_ = 0, finished_ = 0;
  std::vector<std::thread> helpers_;
};

}  // namespace host::record
