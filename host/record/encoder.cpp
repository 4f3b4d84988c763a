#include "host/record/encoder.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "host/output/output_file.h"
#include "host/record/yuv.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace host::record {

namespace {

// The pictures given: 0x00RRGGBB in native byte order.
constexpr AVPixelFormat kInputFormat = AV_PIX_FMT_0RGB32;
// Threads that convert each picture to YUV with the caller's: the caller, which also runs the
// machine and the look, is the recording's one serial path.
constexpr int kConvertHelpers = 3;
// What x264's frame threads may take together: each holds about six YUV pictures' worth (the
// picture, its reconstruction, their lower resolution copies), so that its default of 1.5 a core
// took 6.4 GB at 8K on 15 cores.
constexpr std::size_t kX264ThreadBytes = std::size_t{1536} << 20;

// x264's frame threads for `width`x`height`: its own choice (0) where the bound allows it.
int X264Threads(int width, int height) {
  const std::size_t per_thread = std::size_t{6} * width * height * 3 / 2;
  const std::size_t allowed = std::max<std::size_t>(2, kX264ThreadBytes / per_thread);
  const std::size_t own = std::max(1u, std::thread::hardware_concurrency()) * 3 / 2;
  return allowed >= own ? 0 : static_cast<int>(allowed);
}

std::string ErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

struct Deleter {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
  void operator()(AVFrame* f) const { av_frame_free(&f); }
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

struct Track {
  Owned<AVCodecContext> codec;
  AVStream* stream = nullptr;
};

}  // namespace

struct Encoder::State {
  EncoderConfig config;
  std::optional<OutputFile> file;
  AVFormatContext* muxer = nullptr;
  std::uint64_t position = 0, size = 0;  // of the file, for the muxer's seeks
  Track video, audio;
  std::optional<Yuv420Converter> planar;  // when the codec takes YUV 4:2:0, not the RGB given
  std::vector<Owned<AVFrame>> pool;       // pictures for the codec, reused once it lets them go
  Owned<AVPacket> packet{av_packet_alloc()};

  // Encoding and writing run on a thread of their own behind a short queue, so that the
  // machine and the look make the next picture meanwhile. The queue is bounded in bytes, so that
  // a large picture takes no more memory than a few small ones: one job always fits.
  struct Job {
    Track* track = nullptr;
    Owned<AVFrame> frame;  // null: the end of the track
    std::size_t bytes = 0;
  };
  static constexpr std::size_t kMaxJobs = 8;
  static constexpr std::size_t kMaxQueuedBytes = std::size_t{32} << 20;
  std::size_t queued_bytes = 0;
  std::thread worker;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<Job> jobs;
  bool stopping = false;
  std::exception_ptr failure;

  std::int64_t frames = 0;  // video frames sent to the codec
  std::int64_t last_pts = -1;
  Owned<AVFrame> held;  // with a fixed rate: the last picture, for the slots to come
  std::int64_t next_slot = 0;

  // Sound is held back until a picture reaches its time, so that Finish() can still cut it.
  std::vector<std::int16_t> pending;
  std::int64_t samples_sent = 0;
  pc::Ticks video_until = 0;  // the earliest end of the pictures given

  // A failure of the file itself is told as the file tells it.
  [[noreturn]] void Fail(std::string_view what, int code) {
    if (file && file->failed()) file->Commit();
    throw OutputError("cannot write " + config.path + ": " + std::string(what) + ": " +
                      ErrorText(code));
  }
  void Check(int code, std::string_view what) {
    if (code < 0) Fail(what, code);
  }

  Track OpenTrack(const char* encoder_name, const std::function<void(AVCodecContext&)>& set,
                  AVDictionary* options);
  void OpenVideo(const char* encoder_name);
  void OpenAudio(const char* encoder_name);
  Owned<AVFrame> Picture(std::span<const std::uint32_t> pixels);
  void SendPicture(const AVFrame& picture, std::int64_t pts);
  void SendAudio(std::size_t frames);
  void SendWholeAudioFrames();
  void Queue(Track& track, Owned<AVFrame> frame);
  void Work();
  void StopWorker();
  void Send(Track& track, const AVFrame* frame);
  void OpenFile();
  void Close();
};

void Encoder::State::OpenFile() {
  file.emplace(config.path);
  constexpr int kBufferSize = 1 << 16;
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
  auto write = [](void* opaque, std::uint8_t* data, int count) {
    State& s = *static_cast<State*>(opaque);
    s.file->Write({data, static_cast<std::size_t>(count)});
    if (s.file->failed()) return AVERROR(EIO);
    s.position += static_cast<std::uint64_t>(count);
    s.size = std::max(s.size, s.position);
    return count;
  };
  auto seek = [](void* opaque, std::int64_t offset, int whence) -> std::int64_t {
    State& s = *static_cast<State*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
      case AVSEEK_SIZE: return static_cast<std::int64_t>(s.size);
      case SEEK_CUR: offset += static_cast<std::int64_t>(s.position); break;
      case SEEK_END: offset += static_cast<std::int64_t>(s.size); break;
    }
    s.file->Seek(static_cast<std::uint64_t>(offset));
    if (s.file->failed()) return AVERROR(EIO);
    s.position = static_cast<std::uint64_t>(offset);
    return offset;
  };
  muxer->pb = avio_alloc_context(buffer, kBufferSize, 1, this, nullptr, write,
                                 file->seekable() ? +seek : nullptr);
  if (!muxer->pb) {
    av_free(buffer);
    Fail("opening", AVERROR(ENOMEM));
  }
  muxer->pb->seekable = file->seekable() ? AVIO_SEEKABLE_NORMAL : 0;
  muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
}

Track Encoder::State::OpenTrack(const char* encoder_name,
                                const std::function<void(AVCodecContext&)>& set,
                                AVDictionary* options) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name);
  if (!codec) {
    av_dict_free(&options);
    throw OutputError("cannot write " + config.path + ": this FFmpeg has no " + encoder_name +
                      " encoder");
  }
  Track track;
  track.codec.reset(avcodec_alloc_context3(codec));
  AVCodecContext& c = *track.codec;
  set(c);
  if (muxer->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  const int opened = avcodec_open2(&c, codec, &options);
  av_dict_free(&options);
  Check(opened, encoder_name);
  track.stream = avformat_new_stream(muxer, nullptr);
  if (!track.stream) Fail("a stream", AVERROR(ENOMEM));
  track.stream->time_base = c.time_base;
  Check(avcodec_parameters_from_context(track.stream->codecpar, &c), encoder_name);
  return track;
}

void Encoder::State::OpenVideo(const char* encoder_name) {
  const std::string_view name = encoder_name;
  const bool rgb = name == "ffv1";
  const AVRational time_base =
      config.fps ? AVRational{1, config.fps} : AVRational{kVgaFrameRate.den, kVgaFrameRate.num};
  AVDictionary* options = nullptr;
  if (name == "libx264") {
    // The fastest preset that keeps CABAC: its frame threads share the work with no serial
    // look-ahead, where veryfast's waits on one thread and gives a third of the speed. Without
    // B-frames it takes an eighth less CPU and the frame threads wait less; CRF 18.5 (high) gives
    // back the size and quality (SSIM, PSNR) that CRF 20 with them had on the intro.
    av_dict_set(&options, "preset", "superfast", 0);
    av_dict_set(&options, "bf", "0", 0);
    av_dict_set(&options, "crf", LevelOf(config.quality).h264_crf, 0);
  } else if (name == "libvpx-vp9") {
    av_dict_set(&options, "deadline", "realtime", 0);
    av_dict_set(&options, "cpu-used", "8", 0);
    av_dict_set(&options, "row-mt", "1", 0);
    av_dict_set(&options, "tile-columns", "2", 0);
    av_dict_set(&options, "crf", LevelOf(config.quality).vp9_crf, 0);
  } else if (rgb) {
    // Version 3 with slices is what lets FFV1 encode on several threads.
    av_dict_set(&options, "level", "3", 0);
    av_dict_set(&options, "slices", "16", 0);
  }
  video = OpenTrack(
      encoder_name,
      [&](AVCodecContext& c) {
        c.width = config.width;
        c.height = config.height;
        c.time_base = time_base;
        c.framerate = av_inv_q(time_base);
        c.sample_aspect_ratio = {1, 1};
        c.thread_count = name == "libx264" ? X264Threads(config.width, config.height)
                                           : 0;  // as many as the machine has
        c.pix_fmt = rgb ? kInputFormat : AV_PIX_FMT_YUV420P;
        c.gop_size = 2 * (time_base.den + time_base.num - 1) / time_base.num;  // two seconds
        if (!rgb) {
          c.color_range = AVCOL_RANGE_MPEG;
          c.colorspace = AVCOL_SPC_BT709;
          c.color_primaries = AVCOL_PRI_BT709;
          c.color_trc = AVCOL_TRC_BT709;
        }
      },
      options);

  if (!rgb) planar.emplace(kConvertHelpers);
  video.stream->avg_frame_rate = video.codec->framerate;
}

void Encoder::State::OpenAudio(const char* encoder_name) {
  const AVCodec* codec = avcodec_find_encoder_by_name(encoder_name);
  AVSampleFormat format = AV_SAMPLE_FMT_NONE;
  for (const AVSampleFormat* f = codec ? codec->sample_fmts : nullptr; f && *f != -1; ++f) {
    if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_FLTP || *f == AV_SAMPLE_FMT_FLT) {
      format = *f;
      break;
    }
  }
  audio = OpenTrack(
      encoder_name,
      [&](AVCodecContext& c) {
        c.sample_rate = config.audio_rate_hz;
        c.time_base = {1, config.audio_rate_hz};
        av_channel_layout_default(&c.ch_layout, 2);
        c.sample_fmt = format;
        if (std::string_view(encoder_name) != "flac") c.bit_rate = 192'000;
      },
      nullptr);
}

Owned<AVFrame> Encoder::State::Picture(std::span<const std::uint32_t> pixels) {
  const AVCodecContext& c = *video.codec;
  if (pixels.size() != static_cast<std::size_t>(c.width) * c.height)
    throw OutputError("cannot write " + config.path + ": a picture of " +
                      std::to_string(pixels.size()) + " pixels for a " + std::to_string(c.width) +
                      "x" + std::to_string(c.height) + " video");
  auto free = std::find_if(pool.begin(), pool.end(),
                           [](const Owned<AVFrame>& f) { return av_frame_is_writable(f.get()); });
  if (free == pool.end()) {
    Owned<AVFrame> picture(av_frame_alloc());
    picture->format = c.pix_fmt;
    picture->width = c.width;
    picture->height = c.height;
    Check(av_frame_get_buffer(picture.get(), 0), "a picture");
    free = pool.insert(pool.end(), std::move(picture));
  }
  AVFrame& picture = **free;
  if (planar) {
    planar->Convert(pixels.data(), c.width, c.height,
                    {{picture.data[0], picture.data[1], picture.data[2]},
                     {picture.linesize[0], picture.linesize[1], picture.linesize[2]}});
  } else {
    const int pitch = c.width * 4;
    av_image_copy_plane(picture.data[0], picture.linesize[0],
                        reinterpret_cast<const std::uint8_t*>(pixels.data()), pitch, pitch,
                        c.height);
  }
  Owned<AVFrame> given(av_frame_clone(&picture));
  if (!given) Fail("a picture", AVERROR(ENOMEM));
  return given;
}

void Encoder::State::SendPicture(const AVFrame& picture, std::int64_t pts) {
  Owned<AVFrame> frame(av_frame_clone(&picture));
  if (!frame) Fail("a picture", AVERROR(ENOMEM));
  frame->pts = pts;
  Queue(video, std::move(frame));
  last_pts = pts;
  ++frames;
}

void Encoder::State::SendAudio(std::size_t count) {
  const AVCodecContext& c = *audio.codec;
  Owned<AVFrame> frame(av_frame_alloc());
  frame->format = c.sample_fmt;
  frame->sample_rate = c.sample_rate;
  frame->nb_samples = static_cast<int>(count);
  Check(av_channel_layout_copy(&frame->ch_layout, &c.ch_layout), "sound");
  Check(av_frame_get_buffer(frame.get(), 0), "sound");
  const std::int16_t* in = pending.data();
  switch (c.sample_fmt) {
    case AV_SAMPLE_FMT_S16: std::memcpy(frame->data[0], in, count * 4); break;
    case AV_SAMPLE_FMT_FLT: {
      auto* out = reinterpret_cast<float*>(frame->data[0]);
      for (std::size_t i = 0; i < count * 2; ++i) out[i] = in[i] / 32768.0f;
      break;
    }
    default: {  // planar float
      auto* left = reinterpret_cast<float*>(frame->data[0]);
      auto* right = reinterpret_cast<float*>(frame->data[1]);
      for (std::size_t i = 0; i < count; ++i) {
        left[i] = in[2 * i] / 32768.0f;
        right[i] = in[2 * i + 1] / 32768.0f;
      }
    }
  }
  frame->pts = samples_sent;
  samples_sent += static_cast<std::int64_t>(count);
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(count * 2));
  Queue(audio, std::move(frame));
}

void Encoder::State::Queue(Track& track, Owned<AVFrame> frame) {
  std::size_t bytes = 0;
  if (frame)
    for (const AVBufferRef* buffer : frame->buf)
      if (buffer) bytes += buffer->size;
  std::unique_lock lock(mutex);
  changed.wait(lock, [&] {
    return jobs.empty() || (jobs.size() < kMaxJobs && queued_bytes + bytes <= kMaxQueuedBytes) ||
           failure;
  });
  if (failure) std::rethrow_exception(failure);
  jobs.push_back({&track, std::move(frame), bytes});
  queued_bytes += bytes;
  changed.notify_all();
}

void Encoder::State::Work() {
  std::unique_lock lock(mutex);
  while (true) {
    changed.wait(lock, [&] { return !jobs.empty() || stopping; });
    if (jobs.empty()) return;
    Job job = std::move(jobs.front());
    jobs.pop_front();
    queued_bytes -= job.bytes;
    changed.notify_all();
    lock.unlock();
    try {
      Send(*job.track, job.frame.get());
    } catch (...) {
      lock.lock();
      failure = std::current_exception();
      jobs.clear();
      queued_bytes = 0;
      changed.notify_all();
      return;
    }
    lock.lock();
  }
}

// After the queue is done; throws what the thread met.
void Encoder::State::StopWorker() {
  if (!worker.joinable()) return;
  {
    std::lock_guard lock(mutex);
    stopping = true;
    changed.notify_all();
  }
  worker.join();
  if (failure) std::rethrow_exception(failure);
}

void Encoder::State::SendWholeAudioFrames() {
  if (!audio.codec) return;
  const auto frame_size = static_cast<std::size_t>(audio.codec->frame_size);
  const std::int64_t limit = pc::CountAt(video_until, config.audio_rate_hz);
  while (pending.size() >= frame_size * 2 &&
         samples_sent + static_cast<std::int64_t>(frame_size) <= limit)
    SendAudio(frame_size);
}

// A frame into the codec (null: the end), its packets into the file.
void Encoder::State::Send(Track& track, const AVFrame* frame) {
  Check(avcodec_send_frame(track.codec.get(), frame), "encoding");
  while (true) {
    const int received = avcodec_receive_packet(track.codec.get(), packet.get());
    if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) return;
    Check(received, "encoding");
    // A picture lasts until the next frame of the VGA or of the fixed rate.
    if (&track == &video && packet->duration == 0) packet->duration = 1;
    av_packet_rescale_ts(packet.get(), track.codec->time_base, track.stream->time_base);
    packet->stream_index = track.stream->index;
    Check(av_interleaved_write_frame(muxer, packet.get()), "writing");
  }
}

void Encoder::State::Close() {
  if (muxer) {
    if (muxer->pb) av_freep(&muxer->pb->buffer);
    avio_context_free(&muxer->pb);
    avformat_free_context(muxer);
    muxer = nullptr;
  }
}

Encoder::Encoder(const EncoderConfig& config) : state_(std::make_unique<State>()) {
  // The codecs' notes (x264's statistics and the like) are not the host's to print.
  av_log_set_level(AV_LOG_ERROR);
  State& s = *state_;
  s.config = config;
  std::string error;
  if (!CheckRecording(config.path, config.lossless, config.width, config.height, error))
    throw OutputError("cannot write " + config.path + ": " + error);
  const Format format = FormatFor(config.path, config.lossless);
  try {
    s.Check(avformat_alloc_output_context2(&s.muxer, nullptr, format.container, nullptr),
            format.container);
    s.OpenVideo(format.video);
    if (config.audio_rate_hz) s.OpenAudio(format.audio);
    s.OpenFile();
    AVDictionary* options = nullptr;
    // An MP4 that cannot go back for its index (a pipe) is written in fragments.
    if (!s.file->seekable()) av_dict_set(&options, "movflags", "frag_keyframe+empty_moov", 0);
    // MP4's edit lists count in the movie's time scale, by default milliseconds, to which the
    // last frame lost the rest of its time: a scale in which frames and samples are whole.
    if (std::string_view(format.container) == "mp4") {
      const std::int64_t scale =
          std::lcm<std::int64_t>(s.video.codec->time_base.den, std::max(1, config.audio_rate_hz));
      if (scale <= std::numeric_limits<int>::max())
        av_dict_set_int(&options, "movie_timescale", scale, 0);
    }
    const int written = avformat_write_header(s.muxer, &options);
    av_dict_free(&options);
    s.Check(written, "the header");
  } catch (...) {
    s.Close();
    throw;
  }
  s.worker = std::thread([&s] { s.Work(); });
}

Encoder::~Encoder() {
  try {
    state_->StopWorker();
  } catch (const std::exception&) {
    // Not finished: the file goes, and why no longer matters.
  }
  state_->Close();
}

void Encoder::AddVideo(std::span<const std::uint32_t> pixels, pc::Ticks at) {
  State& s = *state_;
  Owned<AVFrame> picture = s.Picture(pixels);
  if (!s.config.fps) {
    // On the first frame of the VGA's grid at or after its time; one that follows a mode set
    // closely still gets a frame of its own.
    const std::int64_t pts = std::max(s.last_pts + 1, (at + kVgaFrameTicks - 1) / kVgaFrameTicks);
    s.SendPicture(*picture, pts);
    s.video_until = (pts + 1) * kVgaFrameTicks;
  } else {
    if (s.held) {
      while (pc::TimeOf(s.next_slot, s.config.fps) < at) s.SendPicture(*s.held, s.next_slot++);
    }
    s.held = std::move(picture);
    s.video_until = std::max(s.video_until, at);
  }
  s.SendWholeAudioFrames();
}

void Encoder::AddAudio(std::span<const std::int16_t> stereo) {
  State& s = *state_;
  if (!s.audio.codec) return;
  s.pending.insert(s.pending.end(), stereo.begin(), stereo.end());
  s.SendWholeAudioFrames();
}

void Encoder::Finish(pc::Ticks end) {
  State& s = *state_;
  if (!s.muxer) return;
  if (s.config.fps) {
    if (s.held) {
      while (pc::TimeOf(s.next_slot, s.config.fps) < end) s.SendPicture(*s.held, s.next_slot++);
    }
    end = pc::TimeOf(s.next_slot, s.config.fps);
  } else {
    end = s.video_until;
  }
  s.Queue(s.video, nullptr);
  if (s.audio.codec) {
    const std::int64_t total = pc::CountAt(end, s.config.audio_rate_hz);
    s.pending.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, total - s.samples_sent)) *
                     2);
    const auto frame_size = static_cast<std::size_t>(s.audio.codec->frame_size);
    while (!s.pending.empty()) s.SendAudio(std::min(frame_size, s.pending.size() / 2));
    s.Queue(s.audio, nullptr);
  }
  s.StopWorker();
  s.Check(av_write_trailer(s.muxer), "the end of the file");
  avio_flush(s.muxer->pb);
  s.Close();
  s.file->Commit();
}

std::int64_t Encoder::video_frames() const {
  return state_->frames;
}

const EncoderConfig& Encoder::config() const {
  return state_->config;
}

}  // namespace host::record
