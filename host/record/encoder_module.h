#pragma once
// The encoder lives in a module of its own, ruvadoru-encoder.so, that the program loads when it
// first records a video: FFmpeg's libraries and the hundred more they need took most of every
// run's start-up (50 ms of a 60 s headless run's 190 ms), recording or not.
//
// The module exports one function, kEncoderModuleEntry, that returns this table; the Encoder
// the program links forwards each call to the module's own. Failures pass as the module throws
// them (host::OutputError). The module has its own copy of the output files' code, which the
// program's OutputFile::StopWaiting() tells through stop_waiting.
//
// The program loads only a module with the build id it was built with
// (host/output/module_loader.h).

#include <cstdint>
#include <span>

#include "host/record/encoder.h"

namespace host::record {

struct EncoderModule {
  void* (*open)(const EncoderConfig& config);
  void (*close)(void* encoder);
  void (*add_video)(void* encoder, std::span<const std::uint32_t> pixels, pc::Ticks at);
  void (*add_audio)(void* encoder, std::span<const std::int16_t> stereo);
  void (*finish)(void* encoder, pc::Ticks end);
  std::int64_t (*video_frames)(const void* encoder);
  void (*stop_waiting)();
};

inline constexpr char kEncoderModuleFile[] = "ruvadoru-encoder.so";
inline constexpr char kEncoderModuleEntry[] = "ruvadoru_encoder_module";
using EncoderModuleEntry = const EncoderModule* (*)();
// The module's build id in hex, as the build found it.
extern const char kEncoderModuleBuildId[];

}  // namespace host::record
