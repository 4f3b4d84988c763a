#pragma once
// The stand-in for the resident music player: a resident program of the emulated PC that plays a
// module and shares a record with the intro.
//
// In PC memory, at a fixed segment (0C00h unless told otherwise):
//   0010h  far pointer to the record; the installation check answers ES:DI = segment:0014h
//   0020h  the command entry, a far procedure taking one word ("RETF 2")
//   0100h  the record, 300h bytes
//
// The record (offsets from its start):
//   0FFh + c  trigger flag of module channel c, 1 to 33 (100h-120h), set to 1 when a note struck
//             on that channel becomes audible; the client clears it. Later channels have none:
//             121h on holds the entry pointer.
//   121h      far pointer to the command entry
//   125h      PlayerTicks, 32 bits: +1 on every tick of the player's 50 Hz timer interrupt,
//             from the installation on, playing or not
//   203h      settings flag: when not 0 at a start, 204h and 205h are taken, else defaults
//   204h      repeat: not 0 (default) plays the song again after its end, 0 plays it once
//   205h      triggers: not 0 (default) sets the trigger flags, 0 sets none
//   206h      master volume, 0 silent to 255 full (255 at installation)
//   207h      final flag: when not 0, the player stops for good: the music stops, the sound
//             device is released, its timer interrupt goes back to the BIOS. It answers the
//             installation check still, and ignores commands.
//
// Commands (the entry's argument): 0 starts the song from its beginning; 1 stops it; 2 polls: the
// control bytes are read at once (they are read every 5 ms anyway); 3 syncs: the song starts over
// and the 50 Hz timer begins its count at the moment the new start is heard (at most 5 ms later,
// plus the sink's queue), so that PlayerTicks counts the song's time from its first note on.
//
// The tick is a hardware interrupt (IRQ0, vector 08h, its rate set to 50 Hz, the BIOS handler
// still called 18.2 times a second): it is taken only while the interrupt flag is set, and ticks
// missed meanwhile collapse into one, as on a PC. The sound is rendered on clock events of its
// own, every 5 ms of virtual time whatever the interrupt flag, so the music goes on while the
// intro masks interrupts. A note's trigger flag is published by the first tick at or after the
// moment the note becomes audible: its place in the audio stream plus the sink's queue.

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "demovt/audio_sink.h"
#include "demovt/default_song.h"  // hosts give the player DefaultSong() when no module is named
#include "demovt/music.h"
#include "pc/clock.h"
#include "pc/cpu.h"
#include "pc/machine.h"

namespace demovt {

// The record's fields, named as the intro's client names them (player/player.cpp); what the
// player makes of the pair and the value is above.
namespace shared_record {
inline constexpr std::uint16_t kTriggerFlags = 0x0ff;  // + channel
inline constexpr int kTriggerChannels = 33;
inline constexpr std::uint16_t kEntry = 0x121;
inline constexpr std::uint16_t kTicks = 0x125;
inline constexpr std::uint16_t kPairFlag = 0x203;    // the settings flag
inline constexpr std::uint16_t kPairFirst = 0x204;   // repeat
inline constexpr std::uint16_t kPairSecond = 0x205;  // triggers
inline constexpr std::uint16_t kValue = 0x206;       // master volume
inline constexpr std::uint16_t kFinalFlag = 0x207;
inline constexpr std::uint16_t kSize = 0x300;
}  // namespace shared_record

enum class Command : std::uint16_t { kStart = 0, kStop = 1, kPoll = 2, kSync = 3 };

class ResidentPlayer {
 public:
  static constexpr std::uint16_t kDefaultSegment = 0x0c00;
  static constexpr int kTickHz = 50;
  static constexpr pc::Ticks kTickPeriod = pc::kTicksPerSecond / kTickHz;
  static constexpr pc::Ticks kAudioPeriod = pc::kTicksPerSecond / 200;  // 5 ms
  static constexpr int kRateWithoutSinkHz = 48'000;

  // `sink` may be null: the music is then played for its triggers only, unmixed. It must outlive
  // the player, and its rate be one libxmp renders (8 to 48 kHz). Throws std::invalid_argument.
  ResidentPlayer(pc::Machine& machine, std::unique_ptr<Music> music, AudioSink* sink,
                 std::uint16_t segment = kDefaultSegment);
  // Unhooks the interrupts, leaves a bare RETF 2 at the entry.
  ~ResidentPlayer();
  ResidentPlayer(const ResidentPlayer&) = delete;
  ResidentPlayer& operator=(const ResidentPlayer&) = delete;

  // Becomes resident: the record laid out, int 2Fh and the timer hooked, the sound started (as
  // silence until the first command 0). Once, before the program runs.
  void Install();
  // At the end of the run: stops as the final flag would, if it was not set.
  void Finish();

  pc::FarPtr record_address() const { return {kRecordOffset, segment_}; }
  pc::FarPtr entry_address() const { return {kEntryOffset, segment_}; }

  bool playing() const { return music_->playing(); }
  bool released() const { return released_; }
  const Music& music() const { return *music_; }
  int rate_hz() const { return rate_hz_; }
  // Audio frames (stereo pairs) of the stream so far: handed to the sink, or dropped because its
  // queue was full (more than 100 ms).
  std::int64_t frames_rendered() const { return written_; }
  std::int64_t frames_dropped() const { return dropped_; }

 private:
  static constexpr std::uint16_t kRecordPointerOffset = 0x0010;
  static constexpr std::uint16_t kAnswerOffset = 0x0014;
  static constexpr std::uint16_t kEntryOffset = 0x0020;
  static constexpr std::uint16_t kRecordOffset = 0x0100;

  struct Trigger {
    pc::Ticks audible_at;
    std::int64_t frame;  // where its note begins in the audio stream
    ChannelSet channels;
  };

  void OnMultiplex(pc::Registers& regs);
  void OnTimer(pc::Registers& regs);
  void OnCommand(std::uint16_t code);
  void Start();
  void ReadControls();
  // When a frame of the stream, counted with the frames queued before it, is heard.
  pc::Ticks HeardAt(std::int64_t frame) const;
  void ScheduleAudio(pc::Ticks at);
  void RenderAudio(pc::Ticks at);
  void RenderUntil(std::int64_t end_frame);
  void PublishNote(std::int64_t frame, ChannelSet channels);
  void DropUnwritten();
  void Release();
  // Frames the sink holds that are not yet heard.
  int QueuedFrames() const;
  std::uint8_t RecordByte(std::uint16_t offset) const;

  pc::Machine& machine_;
  std::unique_ptr<Music> music_;
  AudioSink* sink_;
  std::uint16_t segment_;
  int rate_hz_;
  std::int64_t max_queue_frames_;

  bool installed_ = false;
  bool released_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);  // clock events check it
  pc::Machine::InterruptHandler previous_multiplex_;
  pc::Machine::InterruptHandler previous_timer_;
  pc::Ticks bios_tick_due_ = 0;  // accumulated time towards the BIOS handler's next call

  // Settings, taken from the record at each start.
  bool repeat_ = true;
  bool triggers_ = true;
  int volume_ = -1;

  // The audio stream: frame n sounds at start_time_ + n / rate, plus the sink's queue.
  pc::Ticks start_time_ = 0;
  std::int64_t written_ = 0;
  std::int64_t dropped_ = 0;
  std::vector<std::int16_t> rendered_;  // frames from written_ on, rendered but not yet written
  std::deque<Trigger> triggers_due_;    // in the order of their frames
};

}  // namespace demovt
