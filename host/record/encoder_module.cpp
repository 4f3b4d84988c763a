// ruvadoru-encoder.so: the FFmpeg encoder behind the table the program loads.

#include "host/record/encoder_module.h"

#include "host/output/output_file.h"

namespace host::record {
namespace {

// The cast holds only for a pointer that open returned and close has not yet deleted.
Encoder& Of(void* encoder) {
  return *static_cast<Encoder*>(encoder);
}

// The entries match EncoderModule's fields by position, so both must keep the same order.
constexpr EncoderModule kModule = {
    [](const EncoderConfig& config) -> void* { return new Encoder(config); },
    [](void* encoder) { delete static_cast<Encoder*>(encoder); },
    [](void* encoder, std::span<const std::uint32_t> pixels, pc::Ticks at) {
      Of(encoder).AddVideo(pixels, at);
    },
    [](void* encoder, std::span<const std::int16_t> stereo) { Of(encoder).AddAudio(stereo); },
    [](void* encoder, pc::Ticks end) { Of(encoder).Finish(end); },
    [](const void* encoder) { return static_cast<const Encoder*>(encoder)->video_frames(); },
    &OutputFile::StopWaiting,
};

}  // namespace
}  // namespace host::record

// C linkage keeps the name unmangled, as kEncoderModuleEntry spells it for the lookup.
extern "C" __attribute__((visibility("default"))) const host::record::EncoderModule*
ruvadoru_encoder_module() {
  return &host::record::kModule;
}
