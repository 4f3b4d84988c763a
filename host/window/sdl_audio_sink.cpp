/*
 * Passes 16-bit stereo from a writer to SDL's audio thread through a ring of frames. Open starts
 * the subsystem, opens the device, sizes the ring from what the device reports and only then lets
 * the callback run. Write appends at the tail and Fill takes from the head; both move the same
 * counters, so both need the device lock. playing_ links the two: Write sets it once enough is
 * queued, and Fill clears it when the ring runs short.
 */
#include "host/window/sdl_audio_sink.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace host {

namespace {

// ALSA's library prints its own complaints on stderr when there is no card; SDL's error says it
// in one line, so they are kept quiet.
extern "C" void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

// Has to run after SDL's audio has started, since before that the library may not be loaded and
// there is nothing to set the handler on.
void QuietenAlsa() {
  void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_NOLOAD);  // only if SDL loaded it
  if (!alsa) return;
  using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
  using SetHandler = int (*)(Handler);
  if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
    set(&IgnoreAlsaError);
  // RTLD_NOLOAD still takes a reference to the library; this gives it back.
  dlclose(alsa);
}

// Holds the device lock for a scope, so that early returns release it too. It cannot be copied, as
// each copy would unlock once more.
class DeviceLock {
 public:
  explicit DeviceLock(SDL_AudioDeviceID device) : device_(device) { SDL_LockAudioDevice(device_); }
  ~DeviceLock() { SDL_UnlockAudioDevice(device_); }
  DeviceLock(const DeviceLock&) = delete;
  DeviceLock& operator=(const DeviceLock&) = delete;

 private:
  SDL_AudioDeviceID device_;
};

}  // namespace

std::unique_ptr<SdlAudioSink> SdlAudioSink::OpenOrSilent() {
  std::string error;
  if (auto sink = Open(nullptr, error)) return sink;
  std::fprintf(stderr, "ruvadoru: no audio device (%s); the music is silent\n", error.c_str());
  return nullptr;
}

std::unique_ptr<SdlAudioSink> SdlAudioSink::Open(const char* driver, std::string& error) {
  if (driver) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
  const bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  // The override is meant for this one start, so it is lifted whether or not the start worked.
  if (driver) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
  if (!started) {
    error = SDL_GetError();
    return nullptr;
  }
  QuietenAlsa();
  std::unique_ptr<SdlAudioSink> sink(new SdlAudioSink);
  // Set before the device is tried: if that fails, the sink's destructor gives the subsystem back.
  sink->subsystem_ = true;
  if (!sink->OpenDevice(error)) return nullptr;
  return sink;
}

bool SdlAudioSink::OpenDevice(std::string& error) {
  SDL_AudioSpec want{};
  want.freq = kWantedRateHz;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = kDeviceBufferFrames;
  want.callback = &SdlAudioSink::Callback;
  want.userdata = this;
  SDL_AudioSpec have{};
  // SDL converts the format and the channels if the device differs; its rate and buffer size
  // are taken as they are.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have,
                                SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_SAMPLES_CHANGE);
  if (device_ == 0) {
    error = SDL_GetError();
    return false;
  }
  const char* name = SDL_GetCurrentAudioDriver();
  driver_ = name ? name : "";
  rate_hz_ = have.freq;
  device_frames_ = have.samples;
  // At 48000 Hz with 512-frame buffers the prefill is max(1024, 1440) = 1440 and the capacity
  // max(1952, 2304) = 2304. With 2048-frame buffers they become 4096 and 6144, so there is room
  // for at least one device buffer above the prefill.
  prefill_frames_ = std::max(2 * device_frames_, rate_hz_ * kPrefillMs / 1000);
  max_frames_ = std::max(prefill_frames_ + device_frames_, rate_hz_ * kMaxQueuedMs / 1000);
  ring_.assign(static_cast<std::size_t>(max_frames_) * 2, 0);
  SDL_PauseAudioDevice(device_, 0);  // the callback plays silence until the prefill is in
  return true;
}

SdlAudioSink::~SdlAudioSink() {
  // The device goes first, because its callback uses the ring, which is freed after this body.
  if (device_) SDL_CloseAudioDevice(device_);
  if (subsystem_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudioSink::Release() {
  if (device_) SDL_CloseAudioDevice(device_);
  // A zero id turns later writes and volume changes into no-ops and keeps the destructor from
  // closing the device twice.
  device_ = 0;
}

void SdlAudioSink::Write(std::span<const std::int16_t> stereo) {
  if (!device_) return;
  int frames = static_cast<int>(stereo.size() / 2);
  const std::int16_t* in = stereo.data();
  DeviceLock lock(device_);
  if (frames > max_frames_) {  // only the newest fit
    stats_.dropped_frames += frames - max_frames_;
    in += static_cast<std::size_t>(frames - max_frames_) * 2;
    frames = max_frames_;
  }
  // With capacity 2304, prefill 1440 and 2200 queued, a write of 200 overflows by 96 but drops
  // 960, which leaves 1440 after the write. A write larger than the prefill drops all that is
  // queued.
  const int overflow = queued_frames_ + frames - max_frames_;
  if (overflow > 0) {
    // Drop down to the prefill level rather than by the overflow alone, so that the next
    // drop is far away instead of at every write.
    const int drop =
        std::min(queued_frames_, std::max(overflow, queued_frames_ + frames - prefill_frames_));
    read_frame_ = (read_frame_ + drop) % max_frames_;
    queued_frames_ -= drop;
    stats_.dropped_frames += drop;
  }
  int write_frame = (read_frame_ + queued_frames_) % max_frames_;
  while (frames > 0) {
    // A run stops at the end of the ring and the rest goes to its start: 200 frames at position
    // 2200 of 2304 are copied as 104 and 96.
    const int run = std::min(frames, max_frames_ - write_frame);
    std::memcpy(&ring_[static_cast<std::size_t>(write_frame) * 2], in,
                static_cast<std::size_t>(run) * 2 * sizeof(std::int16_t));
    in += static_cast<std::size_t>(run) * 2;
    frames -= run;
    queued_frames_ += run;
    write_frame = (write_frame + run) % max_frames_;
  }
  if (!playing_ && queued_frames_ >= prefill_frames_) playing_ = true;
}

int SdlAudioSink::latency_frames() const {
  if (!device_) return 0;
  DeviceLock lock(device_);
  return queued_frames_ + device_frames_;
}

SdlAudioSink::Stats SdlAudioSink::stats() const {
  // Once the device is closed no callback can change the counts, so they are read without a lock.
  if (!device_) return stats_;
  DeviceLock lock(device_);
  return stats_;
}

void SdlAudioSink::Callback(void* self, Uint8* stream, int bytes) {
  // SDL counts bytes and Fill counts frames: 2048 bytes are 512 frames.
  static_cast<SdlAudioSink*>(self)->Fill(reinterpret_cast<std::int16_t*>(stream),
                                         bytes / static_cast<int>(2 * sizeof(std::int16_t)));
}

// Runs on SDL's audio thread with the device lock held.
void SdlAudioSink::Fill(std::int16_t* out, int frames) {
  // Stays 0 until the prefill is in, so the queue is left to grow while silence is played.
  int from_ring = 0;
  if (playing_) {
    from_ring = std::min(frames, queued_frames_);
    // What is left in the ring is still played, and silence fills the rest of this buffer.
    if (from_ring < frames) {
      ++stats_.underruns;
      playing_ = false;  // wait for the prefill again rather than stutter
    }
  }
  for (int done = 0; done < from_ring;) {
    const int run = std::min(from_ring - done, max_frames_ - read_frame_);
    std::memcpy(out + static_cast<std::size_t>(done) * 2,
                &ring_[static_cast<std::size_t>(read_frame_) * 2],
                static_cast<std::size_t>(run) * 2 * sizeof(std::int16_t));
    done += run;
    read_frame_ = (read_frame_ + run) % max_frames_;
  }
  queued_frames_ -= from_ring;
  // Applied on the way out, so a new volume also covers music already queued. The product is
  // computed as int and cannot overflow.
  if (volume_ < 100)
    for (int i = 0; i < from_ring * 2; ++i)
      out[i] = static_cast<std::int16_t>(out[i] * volume_ / 100);
  // SDL2 does not clear the buffer before the callback, so the part without music has to be zeroed
  // here.
  std::memset(out + static_cast<std::size_t>(from_ring) * 2, 0,
              static_cast<std::size_t>(frames - from_ring) * 2 * sizeof(std::int16_t));
}

void SdlAudioSink::set_volume(int percent) {
  if (!device_) return;
  DeviceLock lock(device_);
  // The upper limit also keeps scaled samples within 16 bits.
  volume_ = std::clamp(percent, 0, 100);
}

}  // namespace host
