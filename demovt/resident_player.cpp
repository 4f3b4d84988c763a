#include "demovt/resident_player.h"

#include <stdexcept>
#include <string>

#include "pc/timer.h"

namespace demovt {
namespace {

constexpr std::uint8_t kMultiplexVector = 0x2f;
constexpr std::uint8_t kTimerVector = 0x08;

// The installation check: asked with "VT", "Tr", "ac"; answered with three fixed words.
constexpr std::uint16_t kCheckAx = 0x5654, kCheckBx = 0x5472, kCheckCx = 0x6163;
constexpr std::uint16_t kAnswerAx = 0x0000, kAnswerBx = 0x3f17, kAnswerCx = 0x1343;

constexpr int kMaxQueueMs = 100;
constexpr std::size_t kMaxTriggersDue = 1024;  // ticks that never come must not grow it forever

}  // namespace

ResidentPlayer::ResidentPlayer(pc::Machine& machine, std::unique_ptr<Music> music, AudioSink* sink,
                               std::uint16_t segment)
    : machine_(machine),
      music_(std::move(music)),
      sink_(sink),
      segment_(segment),
      rate_hz_(sink ? sink->rate_hz() : kRateWithoutSinkHz),
      max_queue_frames_(static_cast<std::int64_t>(rate_hz_) * kMaxQueueMs / 1000) {
  if (!music_) throw std::invalid_argument("the resident player needs music");
  if (rate_hz_ < 8'000 || rate_hz_ > 48'000)
    throw std::invalid_argument("audio rate " + std::to_string(rate_hz_) +
                                " Hz: the player renders 8,000 to 48,000 Hz");
  // Without a sink nobody hears the music: only its notes count.
  music_->SetSilent(!sink_);
}

ResidentPlayer::~ResidentPlayer() {
  *alive_ = false;
  if (!installed_) return;
  machine_.SetVector(kMultiplexVector, std::move(previous_multiplex_));
  if (!released_) {
    machine_.SetVector(kTimerVector, std::move(previous_timer_));
    machine_.timer().SetPeriod(pc::Timer::kBiosPeriod, machine_.now());
  }
  machine_.RegisterFarEntry(entry_address(), [](std::uint16_t) {});
}

void ResidentPlayer::Install() {
  if (installed_) throw std::logic_error("the resident player is installed already");
  installed_ = true;
  pc::Memory& memory = machine_.memory();
  const std::uint32_t base = pc::Memory::Linear(segment_, 0);
  for (std::uint32_t i = 0; i < kRecordOffset + shared_record::kSize; ++i)
    memory.Write8(base + i, 0);
  memory.WriteFarPtr(pc::Memory::Linear(segment_, kRecordPointerOffset), record_address());
  memory.WriteFarPtr((record_address() + shared_record::kEntry).linear(), entry_address());
  memory.Write8((record_address() + shared_record::kValue).linear(), 255);

  previous_multiplex_ =
      machine_.SetVector(kMultiplexVector, [this](pc::Registers& regs) { OnMultiplex(regs); });
  previous_timer_ =
      machine_.SetVector(kTimerVector, [this](pc::Registers& regs) { OnTimer(regs); });
  machine_.timer().SetPeriod(kTickPeriod, machine_.now());
  machine_.RegisterFarEntry(entry_address(), [this](std::uint16_t code) { OnCommand(code); });

  start_time_ = machine_.now();
  ReadControls();
  ScheduleAudio(start_time_);
}

void ResidentPlayer::Finish() {
  if (installed_ && !released_) Release();
}

int ResidentPlayer::QueuedFrames() const {
  return sink_ ? sink_->latency_frames() : 0;
}

std::uint8_t ResidentPlayer::RecordByte(std::uint16_t offset) const {
  return machine_.memory().Read8((record_address() + offset).linear());
}

void ResidentPlayer::OnMultiplex(pc::Registers& regs) {
  if (regs.ax != kCheckAx || regs.bx != kCheckBx || regs.cx != kCheckCx) {
    if (previous_multiplex_) previous_multiplex_(regs);
    return;
  }
  regs.ax = kAnswerAx;
  regs.bx = kAnswerBx;
  regs.cx = kAnswerCx;
  regs.es = segment_;
  regs.di = kAnswerOffset;
}

void ResidentPlayer::OnTimer(pc::Registers& regs) {
  pc::Memory& memory = machine_.memory();
  const std::uint32_t ticks_at = (record_address() + shared_record::kTicks).linear();
  memory.Write32(ticks_at, memory.Read32(ticks_at) + 1);

  ChannelSet due = 0;
  const pc::Ticks now = machine_.now();
  while (!triggers_due_.empty() && triggers_due_.front().audible_at <= now) {
    due |= triggers_due_.front().channels;
    triggers_due_.pop_front();
  }
  for (int channel = 1; channel <= shared_record::kTriggerChannels; ++channel) {
    if (due >> (channel - 1) & 1)
      memory.Write8((record_address() + shared_record::kTriggerFlags + channel).linear(), 1);
  }

  // The BIOS's own tick keeps its 18.2 Hz, so its time of day stays right.
  bios_tick_due_ += kTickPeriod;
  if (bios_tick_due_ >= pc::Timer::kBiosPeriod) {
    bios_tick_due_ -= pc::Timer::kBiosPeriod;
    if (previous_timer_) previous_timer_(regs);
  }
}

void ResidentPlayer::OnCommand(std::uint16_t code) {
  if (released_) return;
  ReadControls();
  if (released_) return;
  switch (static_cast<Command>(code)) {
    case Command::kStart: Start(); break;
    case Command::kStop:
      music_->Stop();
      DropUnwritten();
      break;
    case Command::kPoll: break;  // the control bytes are read above
    case Command::kSync: {
      Start();
      // The tick is phased to the moment the song's first frame is heard, so that at 125 BPM
      // each tick comes with the song's own and a trigger is published as its note sounds.
      const int queued = QueuedFrames();
      machine_.timer().SetPeriod(kTickPeriod, HeardAt(written_ + queued));
      break;
    }
  }
}

void ResidentPlayer::Start() {
  if (RecordByte(shared_record::kPairFlag) != 0) {
    repeat_ = RecordByte(shared_record::kPairFirst) != 0;
    triggers_ = RecordByte(shared_record::kPairSecond) != 0;
  } else {
    repeat_ = triggers_ = true;
  }
  music_->Start(rate_hz_);
  // What was rendered ahead of the old song is not played; the new one starts right after
  // what the sink has already been given.
  DropUnwritten();
}

void ResidentPlayer::ReadControls() {
  if (RecordByte(shared_record::kFinalFlag) != 0) {
    Release();
    return;
  }
  const int volume = RecordByte(shared_record::kValue);
  if (volume != volume_) {
    volume_ = volume;
    music_->SetVolume((volume * 100 + 127) / 255);
  }
}

// Rounded down, so that the tick phased to a frame and the notes a whole number of ticks later
// fall on the same time exactly.
pc::Ticks ResidentPlayer::HeardAt(std::int64_t frame) const {
  return start_time_ +
         static_cast<pc::Ticks>(static_cast<pc::WideTicks>(frame) * pc::kTicksPerSecond / rate_hz_);
}

void ResidentPlayer::ScheduleAudio(pc::Ticks at) {
  machine_.Schedule(at, [this, alive = alive_, at] {
    if (*alive) RenderAudio(at);
  });
}

// Hands the sink the stream's frames up to the next event, so a device always has the coming
// 5 ms queued; a file gets each frame at its own time.
void ResidentPlayer::RenderAudio(pc::Ticks at) {
  if (released_) return;
  ReadControls();
  if (released_) return;
  const pc::Ticks next = at + kAudioPeriod;
  const std::int64_t end = pc::CountAt(next - start_time_, rate_hz_);
  // One frame more, so that a note on the first frame of the next slice is published before a
  // tick at the moment it is heard.
  RenderUntil(end + 1);

  const std::int64_t frames = end - written_;
  const int queued = QueuedFrames();
  if (sink_ && queued > max_queue_frames_) {
    dropped_ += frames;  // a device that falls behind loses sound rather than gain latency
  } else if (sink_) {
    sink_->Write({rendered_.data(), static_cast<std::size_t>(frames) * 2});
  }
  rendered_.erase(rendered_.begin(), rendered_.begin() + frames * 2);
  written_ = end;
  ScheduleAudio(next);
}

void ResidentPlayer::RenderUntil(std::int64_t end_frame) {
  auto rendered_end = [&] { return written_ + static_cast<std::int64_t>(rendered_.size() / 2); };
  while (rendered_end() < end_frame) {
    if (music_->playing()) {
      const Music::Tick tick = music_->PlayTick();
      if (!tick.stereo.empty() && (repeat_ || tick.loop_count == 0)) {
        if (triggers_ && tick.struck) PublishNote(rendered_end(), tick.struck);
        rendered_.insert(rendered_.end(), tick.stereo.begin(), tick.stereo.end());
        continue;
      }
      music_->Stop();  // the end of a song played once
    }
    rendered_.resize(static_cast<std::size_t>(end_frame - written_) * 2, 0);
  }
}

// Published as soon as it is rendered, ahead of its slice of sound being handed over, so that a
// tick at the very moment it is heard finds it; the sink's queue is taken as it stands now.
void ResidentPlayer::PublishNote(std::int64_t frame, ChannelSet channels) {
  const int queued = QueuedFrames();
  if (triggers_due_.size() >= kMaxTriggersDue) triggers_due_.pop_front();
  triggers_due_.push_back({HeardAt(frame + queued), frame, channels});
}

void ResidentPlayer::DropUnwritten() {
  rendered_.clear();
  std::erase_if(triggers_due_, [&](const Trigger& t) { return t.frame >= written_; });
}

void ResidentPlayer::Release() {
  released_ = true;
  music_->Stop();
  DropUnwritten();
  triggers_due_.clear();
  if (sink_) sink_->Release();
  machine_.SetVector(kTimerVector, std::move(previous_timer_));
  machine_.timer().SetPeriod(pc::Timer::kBiosPeriod, machine_.now());
}

}  // namespace demovt
