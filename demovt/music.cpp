/*
 * Loads a module into a libxmp context and plays it tick by tick, working out from the row's cells
 * which channels strike a note. FromFile reads the bytes and hands them to FromMemory, which
 * builds the object only once libxmp has accepted them. Start must come before PlayTick, which
 * gives empty ticks after Stop or once libxmp reports an end or an error. Volume and mutes live in
 * the object and go to libxmp only while its player is started, so Start sends them again.
 */
#include "demovt/music.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xmp.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace demovt {

std::string XmpVersion() {
  return xmp_version;
}

namespace {

// libxmp's own effect numbers, as its loaders write them into the cells.
constexpr int kTonePortamento = 0x03;
constexpr int kTonePortaVolumeSlide = 0x05;
constexpr int kExtended = 0x0e;
constexpr int kNoteDelay = 0xd;        // extended effect EDx
constexpr int kItRowDelay = 0x88;      // IT SEx, which repeats the row with the tick count reset
constexpr int kStereoSeparation = 30;  // percent: MOD's hard Amiga panning is tiring to hear

// libxmp returns its error codes negated, hence the minus sign before comparing with the positive
// constants.
std::string Reason(int error) {
  switch (-error) {
    case XMP_ERROR_FORMAT: return "unsupported module format";
    case XMP_ERROR_LOAD: return "error loading the module (damaged or truncated?)";
    case XMP_ERROR_DEPACK: return "error unpacking the file";
    case XMP_ERROR_SYSTEM: return std::strerror(xmp_syserrno());
    case XMP_ERROR_INVALID: return "invalid module";
    default: return "libxmp error " + std::to_string(-error);
  }
}

bool IsPortamento(int effect) {
  return effect == kTonePortamento || effect == kTonePortaVolumeSlide;
}

// The parameter's high digit selects the extended effect and the low one is the delay: D3h gives
// 3. The first column wins if both hold a delay, and 0 stands for no delay as well as for a delay
// of 0.
int NoteDelay(const xmp_event& e) {
  if (e.fxt == kExtended && e.fxp >> 4 == kNoteDelay) return e.fxp & 0x0f;
  if (e.f2t == kExtended && e.f2p >> 4 == kNoteDelay) return e.f2p & 0x0f;
  return 0;
}

// The cell reads the same throughout the row, so the comparison with the tick is what keeps a note
// from being reported again. A delay the row never reaches, such as 7 in a row of 6 ticks, gives
// no strike.
bool StrikesOn(const xmp_event& e, int tick) {
  if (e.note < 1 || e.note > XMP_MAX_KEYS) return false;
  if (IsPortamento(e.fxt) || IsPortamento(e.f2t)) return false;
  return tick == NoteDelay(e);
}

bool HasItRowDelay(const xmp_frame_info& info, int channels) {
  for (int c = 0; c < channels; ++c) {
    const xmp_event& e = info.channel_info[c].event;
    if (e.fxt == kItRowDelay || e.f2t == kItRowDelay) return true;
  }
  return false;
}

}  // namespace

// The two flags record how far the context got, so that the destructor undoes just those stages,
// in reverse order: player, module, context. A failed load leaves both false and only the context
// is freed.
struct Music::Context {
  xmp_context xmp = xmp_create_context();
  bool loaded = false;
  bool started = false;
  xmp_frame_info info{};

  ~Context() {
    if (started) xmp_end_player(xmp);
    if (loaded) xmp_release_module(xmp);
    xmp_free_context(xmp);
  }
};

std::unique_ptr<Music> Music::FromFile(const std::string& path) {
  const auto refuse = [&](const std::string& reason) {
    return MusicError("cannot load music " + path + ": " + reason);
  };
  // Without blocking: a FIFO would wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw refuse(std::strerror(errno));
  std::vector<std::uint8_t> data;
  struct stat st {};
  // Failures are collected here instead of thrown at once, so that the descriptor is closed on
  // these paths too.
  std::string failure;
  if (::fstat(fd, &st) != 0) {
    failure = std::strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    failure = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "not a regular file";
  } else if (st.st_size > kMaxModuleBytes) {
    failure = "larger than " + std::to_string(kMaxModuleBytes >> 20) + " MiB";
  } else {
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    // A read may return less than asked for, so it goes on until the size from fstat is reached. A
    // result of 0 before that means the file got shorter; bytes added meanwhile are not read.
    while (got < data.size()) {
      const ssize_t n = ::read(fd, data.data() + got, data.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        failure = n < 0 ? std::strerror(errno) : "the file shrank while it was read";
        break;
      }
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (!failure.empty()) throw refuse(failure);
  return FromMemory(data, path);
}

std::unique_ptr<Music> Music::FromMemory(std::span<const std::uint8_t> data,
                                         const std::string& name) {
  auto context = std::make_unique<Context>();
  const int result =
      xmp_load_module_from_memory(context->xmp, data.data(), static_cast<long>(data.size()));
  if (result != 0) throw MusicError("cannot load music " + name + ": " + Reason(result));
  context->loaded = true;
  return std::unique_ptr<Music>(new Music(std::move(context), name));
}

Music::Music(std::unique_ptr<Context> context, std::string name)
    : context_(std::move(context)), name_(std::move(name)) {
  xmp_module_info info{};
  xmp_get_module_info(context_->xmp, &info);
  title_ = info.mod->name;
  format_ = info.mod->type;
  // The cap keeps channel numbers within the 64 bits of a ChannelSet.
  channels_ = std::min(info.mod->chn, kMaxChannels);
  duration_ms_ = info.num_sequences > 0 ? info.seq_data[0].duration : 0;
  muted_.assign(static_cast<std::size_t>(channels_), false);
}

Music::~Music() = default;

void Music::Start(int rate_hz) {
  if (context_->started) xmp_end_player(context_->xmp);
  // Cleared before the new start, which can fail: the destructor would otherwise end the same
  // player a second time.
  context_->started = false;
  // The buffer's format is fixed for this run. A later SetSilent changes the muting but not this
  // flag, so PlayTick still reads the buffer in the format it was started with.
  mixed_small_ = silent_;
  const int result = xmp_start_player(context_->xmp, rate_hz,
                                      mixed_small_ ? XMP_FORMAT_8BIT | XMP_FORMAT_MONO : 0);
  if (result != 0) throw MusicError("cannot play music " + name_ + ": " + Reason(result));
  context_->started = true;
  playing_ = true;
  rate_hz_ = rate_hz;
  last_place_ = {};
  row_pass_ = 0;
  ApplySettings();
}

void Music::Stop() {
  if (context_->started) xmp_end_player(context_->xmp);
  context_->started = false;
  playing_ = false;
}

void Music::SetVolume(int percent) {
  volume_percent_ = std::clamp(percent, 0, 100);
  if (context_->started) ApplySettings();
}

void Music::SetMuted(int channel, bool muted) {
  if (channel < 0 || channel >= channels_) return;
  muted_[static_cast<std::size_t>(channel)] = muted;
  if (context_->started) ApplySettings();
}

void Music::SetSilent(bool silent) {
  silent_ = silent;
  if (context_->started) ApplySettings();
}

// Silence is combined with the channels' own mutes and does not overwrite them, so turning it off
// brings back the earlier choice.
void Music::ApplySettings() {
  xmp_set_player(context_->xmp, XMP_PLAYER_MIX, kStereoSeparation);
  xmp_set_player(context_->xmp, XMP_PLAYER_VOLUME, volume_percent_);
  for (int c = 0; c < channels_; ++c)
    xmp_channel_mute(context_->xmp, c, silent_ || muted_[c] ? 1 : 0);
}

Music::Tick Music::PlayTick() {
  Tick tick;
  if (!playing_) return tick;
  if (xmp_play_frame(context_->xmp) != 0) {
    Stop();
    return tick;
  }
  xmp_frame_info& info = context_->info;
  xmp_get_frame_info(context_->xmp, &info);
  if (mixed_small_) {
    // A byte a frame: as many frames of silence in stereo 16-bit.
    silence_.resize(2 * static_cast<std::size_t>(info.buffer_size));
    tick.stereo = silence_;
  } else {
    // The size is in bytes: 960 stereo frames are 3,840 bytes, or 1,920 samples. The span points
    // into libxmp's buffer and copies nothing.
    tick.stereo = {static_cast<const std::int16_t*>(info.buffer),
                   static_cast<std::size_t>(info.buffer_size) / sizeof(std::int16_t)};
  }
  tick.position = info.pos;
  tick.row = info.row;
  tick.tick = info.frame;
  tick.loop_count = info.loop_count;

  // A row that begins again at tick 0 without moving is a repeat of an IT row delay.
  if (info.frame == 0) {
    // The same place alone is not enough, as a jump back to the same row looks alike; the row must
    // also hold the delay effect. The first row after Start never matches, because the stored
    // place is then -1, -1.
    const bool same_row = info.pos == last_place_.position && info.row == last_place_.row;
    row_pass_ = same_row && HasItRowDelay(info, channels_) ? row_pass_ + 1 : 0;
  }
  // Stored only after the comparison above, which needs the place of the previous tick.
  last_place_ = {info.pos, info.row};
  for (int c = 0; c < channels_; ++c) {
    const xmp_event& e = info.channel_info[c].event;
    // On a repeat, libxmp reads the row's notes again only to carry out their delays.
    if (StrikesOn(e, info.frame) && (row_pass_ == 0 || NoteDelay(e) > 0))
      tick.struck |= ChannelSet{1} << c;
  }
  return tick;
}

}  // namespace demovt
