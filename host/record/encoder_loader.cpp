// The program's Encoder: each call goes to the encoder in ruvadoru-encoder.so, loaded with the
// first one. The module is looked for beside the program (the build tree) and where the
// installation puts it, both found from the program's own file, never from the environment.

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "host/output/output_file.h"
#include "host/record/encoder_module.h"

namespace host::record {
namespace {

struct Loaded {
  const EncoderModule* module = nullptr;
  std::string error;  // why there is none
};

Loaded Load() {
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {nullptr, "cannot find the program's own file: " + ec.message()};
  const std::filesystem::path folder = program.parent_path();
  std::string errors;
  for (const std::filesystem::path& candidate :
       {folder / kEncoderModuleFile, folder / RUVADORU_ENCODER_MODULE_DIR / kEncoderModuleFile}) {
    if (!std::filesystem::exists(candidate, ec)) continue;
    // Kept for the rest of the run: FFmpeg's libraries may keep threads and state.
    void* handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      errors += std::string(errors.empty() ? "" : "; ") + dlerror();
      continue;
    }
    if (auto entry = reinterpret_cast<EncoderModuleEntry>(dlsym(handle, kEncoderModuleEntry)))
      return {entry(), {}};
    errors += std::string(errors.empty() ? "" : "; ") + candidate.string() + " has no " +
              kEncoderModuleEntry;
  }
  if (errors.empty())
    errors = std::string("no ") + kEncoderModuleFile + " beside " + program.string() + " or in " +
             (folder / RUVADORU_ENCODER_MODULE_DIR).lexically_normal().string();
  return {nullptr, errors};
}

const EncoderModule& Module(const std::string& path) {
  static std::mutex mutex;
  static Loaded loaded;
  const std::lock_guard lock(mutex);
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
  return state_->config;
}

}  // namespace host::record
