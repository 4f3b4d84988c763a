#pragma once
// What a recording's file name asks for: the container follows the extension. Kept apart from
// the encoder, so that the command line can check a recording before anything runs.

#include <string>
#include <string_view>

namespace host::record {

struct Format {
  const char* container = "";  // FFmpeg's muxer
  const char* video = "";      // FFmpeg's encoders
  const char* audio = "";
};

// .mp4: H.264 and AAC; .mkv: H.264 (FFV1 when lossless) and FLAC; .webm: VP9 and Opus.
inline Format FormatFor(std::string_view path, bool lossless) {
  if (path.ends_with(".mp4")) return {"mp4", "libx264", "aac"};
  if (path.ends_with(".webm")) return {"webm", "libvpx-vp9", "libopus"};
  return {"matroska", lossless ? "ffv1" : "libx264", "flac"};
}

// How much of the picture's detail a lossy recording keeps, at what size: the encoders' constant
// rate factor. kHigh is all that the eye tells from the lossless picture.
enum class Quality { kLow, kMedium, kHigh };

struct QualityLevel {
  const char* name;
  const char* h264_crf;
  const char* vp9_crf;
};
inline constexpr QualityLevel kQualities[] = {
    {"low", "28", "42"}, {"medium", "23", "36"}, {"high", "18.5", "30"}};

inline const QualityLevel& LevelOf(Quality q) {
  return kQualities[static_cast<int>(q)];
}

// Whether a recording can be made as asked; if not, `error` says why (its caller names the file).
inline bool CheckRecording(const std::string& path, bool lossless, int width, int height,
                           std::string& error) {
  const bool mkv = path.ends_with(".mkv");
  if (!mkv && !path.ends_with(".mp4") && !path.ends_with(".webm")) {
    error = "a recording is .mp4, .mkv or .webm";
  } else if (lossless && !mkv) {
    error = "a lossless recording (FFV1 and FLAC) is .mkv";
  } else if (width < 16 || height < 16 || width % 2 || height % 2 || width > 7680 ||
             height > 4320) {
    error = "the video's size must be even, from 16x16 to 7680x4320, not " + std::to_string(width) +
            "x" + std::to_string(height);
  } else {
    return true;
  }
  return false;
}

}  // namespace host::record
