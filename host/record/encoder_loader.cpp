// The program's Encoder: each call goes to the encoder in ruvadoru-encoder.so, loaded with the
// first one (host/output/module_loader.h).

#include <mutex>
#include <string>

#include "host/output/module_loader.h"
#include "host/output/output_file.h"
#include "host/record/encoder_module.h"

namespace host::record {
namespace {

struct Loaded {
  const EncoderModule* module = nullptr;
  std::string error;  // why there is none
};

// A failure at either step comes back as a null module with its reason in `error`. OutputFile
// learns of the module's stop_waiting only once there is a table to take it from.
Loaded Load() {
  Loaded loaded;
  const auto entry = reinterpret_cast<EncoderModuleEntry>(LoadModuleEntry(
      {kEncoderModuleFile, kEncoderModuleEntry, kEncoderModuleBuildId}, loaded.error));
  if (!entry) return loaded;
  loaded.module = entry();
  if (!loaded.module)
    loaded.error = std::string(kEncoderModuleFile) + "'s " + kEncoderModuleEntry + " gave no table";
  else
    OutputFile::AlsoStopWaiting(loaded.module->stop_waiting);
  return loaded;
}

const EncoderModule& Module(const std::string& path) {
  static std::mutex mutex;
  static Loaded loaded;
  // Held through the load, so that encoders opened at once on several threads load the module
  // once.
  const std::lock_guard lock(mutex);
  // A failed load leaves the module null, so the next Encoder tries again. A loaded table is never
  // replaced, so the reference returned stays good after the lock is gone.
  if (!loaded.module) loaded = Load();
  if (!loaded.module)
    throw OutputError("cannot write " + path +
                      ": the video encoder cannot be loaded: " + loaded.error);
  return *loaded.module;
}

}  // namespace

struct Encoder::State {
  const EncoderModule* module = nullptr;
  void* encoder = nullptr;
  EncoderConfig config;
};

Encoder::Encoder(const EncoderConfig& config) : state_(std::make_unique<State>()) {
  state_->module = &Module(config.path);
  state_->config = config;
  // If this or Module() throws, ~Encoder() does not run and only the State is freed, so close is
  // not called for an encoder that never opened.
  state_->encoder = state_->module->open(config);
}

Encoder::~Encoder() {
  state_->module->close(state_->encoder);
}

void Encoder::AddVideo(std::span<const std::uint32_t> pixels, pc::Ticks at) {
  state_->module->add_video(state_->encoder, pixels, at);
}

void Encoder::AddAudio(std::span<const std::int16_t> stereo) {
  state_->module->add_audio(state_->encoder, stereo);
}

void Encoder::Finish(pc::Ticks end) {
  state_->module->finish(state_->encoder, end);
}

std::int64_t Encoder::video_frames() const {
  return state_->module->video_frames(state_->encoder);
}

const EncoderConfig& Encoder::config() const {
  // Answered from the copy kept at construction, as the table has no entry for it.
  return state_->config;
}

}  // namespace host::record
