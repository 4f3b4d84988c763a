#pragma once
// One module (MOD, S3M, XM, IT or any other format libxmp reads) played tick by tick, with the
// notes struck on each tick.
//
// libxmp renders one tick per xmp_play_frame() and reports, per channel, the cell of the current
// row, the same on every tick of the row; there is no note-on flag. A note is taken as struck on a
// channel when the cell holds a note (1-121), neither effect column holds a tone portamento (03h,
// or 05h with a volume slide; a volume-column portamento arrives as a second 03h), and the tick
// within the row equals the cell's note delay (EDx; the S3M and IT loaders turn SDx into it), or 0
// without one. An IT row delay (SEx) plays the row again with the tick count starting over: its
// plain notes sound on the first pass only, its delayed notes on every pass.
//
// The rule is checked against the rendered audio of each channel (tests/demovt). It misses one
// case: in IT, a portamento note on a channel whose sample has ended starts the sample again.

#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace demovt {

// A module that cannot be loaded; the message names the file and libxmp's reason.
class MusicError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The version of libxmp in use, as "4.5.0".
std::string XmpVersion();

// Channels as a set of bits: bit 0 is the module's channel 1.
using ChannelSet = std::uint64_t;
inline constexpr int kMaxChannels = 64;

class Music {
 public:
  // The largest module file taken.
  static constexpr long kMaxModuleBytes = 64L << 20;

  // Reads a regular file of at most kMaxModuleBytes into memory and loads it from there, so
  // that libxmp makes no temporary file: a packed module (gzip, bzip2, ...), which libxmp would
  // unpack into one without a bound on its size, is refused. Throws MusicError.
  static std::unique_ptr<Music> FromFile(const std::string& path);
  // `name` stands for the file in messages.
  static std::unique_ptr<Music> FromMemory(std::span<const std::uint8_t> data,
                                           const std::string& name);
  ~Music();
  Music(const Music&) = delete;
  Music& operator=(const Music&) = delete;

  const std::string& name() const { return name_; }
  const std::string& title() const { return title_; }
  const std::string& format() const { return format_; }
  int channels() const { return channels_; }
  // The song's length until it loops, as libxmp's scan estimates it.
  int duration_ms() const { return duration_ms_; }

  // Plays from the first order, at rate_hz (8,000 to 48,000), stereo 16-bit. Starting again
  // starts over, with every channel as at the beginning.
  void Start(int rate_hz);
  void Stop();
  bool playing() const { return playing_; }
  int rate_hz() const { return rate_hz_; }

  // Master volume in percent of full, 0 to 100; kept across starts.
  void SetVolume(int percent);
  // Silences a channel (0-based) in the mix; notes on it are still reported.
  void SetMuted(int channel, bool muted);
  // For a song nobody hears: every channel muted, which libxmp then leaves out of the mix; the
  // ticks, positions and notes struck are the same, the sound is silence. Set before Start, it
  // also has libxmp make its (silent) mix in mono 8-bit, a quarter of the samples to convert.
  void SetSilent(bool silent);

  struct Tick {
    std::span<const std::int16_t> stereo;  // left, right, ...; valid until the next PlayTick
    ChannelSet struck = 0;                 // channels on which a note was struck on this tick
    int position = 0, row = 0, tick = 0;   // order, row and tick within the row
    int loop_count = 0;                    // times the song has come back to its start
  };
  // Renders the next tick. Only while playing.
  Tick PlayTick();

 private:
  struct Context;
  Music(std::unique_ptr<Context> context, std::string name);
  void ApplySettings();

  std::unique_ptr<Context> context_;
  std::string name_, title_, format_;
  int channels_ = 0;
  int duration_ms_ = 0;
  bool playing_ = false;
  int rate_hz_ = 0;
  int volume_percent_ = 100;
  std::vector<bool> muted_;
  bool silent_ = false;
  bool mixed_small_ = false;           // started silent: libxmp's buffer is 8-bit mono
  std::vector<std::int16_t> silence_;  // what a tick then gives, all zeros

  // The row-delay passes of the strike rule.
  struct Place {
    int position = -1, row = -1;
  } last_place_;
  int row_pass_ = 0;
};

}  // namespace demovt
