/*
 * Opens a media file, sets up a decoder for each stream and gathers what they produce in one
 * Decoded. Decode sends each packet to its stream's decoder and drains the finished frames before
 * reading the next; after the last packet it flushes the decoders in the same way. Pictures pass
 * through libswscale to 32-bit pixels, and sound through AppendAudio, which uses ToS16 for float
 * samples.
 */
#pragma once
// A recording read back with libavformat and libavcodec, independently of the encoder: every
// video frame with its presentation time, and the sound as 16-bit interleaved stereo.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace record_test {

// frame_times and levels have one entry per video frame at the same index, as does pictures when
// it is kept. audio holds two values per sampling instant, so 96000 values at 48000 Hz last one
// second.
struct Decoded {
  std::string container, video_codec, audio_codec;
  int width = 0, height = 0;
  double duration_s = 0;            // of the file, as its container states it
  std::vector<double> frame_times;  // seconds
  double last_frame_end_s = 0;      // the last frame's time plus its duration
  // 0x00RRGGBB, each frame converted from the stream's format; only when asked for.
  std::vector<std::vector<std::uint32_t>> pictures;
  std::vector<double> levels;       // each frame's mean of R, G and B, 0-255
  std::vector<std::int16_t> audio;  // interleaved stereo, after the codec's priming is skipped
  int audio_rate_hz = 0;
  double audio_start_s = 0;
};

// Full scale is 32768, so 0.5 becomes 16384 and -1.0 becomes -32768. The clamp is needed for 1.0,
// which would otherwise be one above the largest 16-bit value.
inline std::int16_t ToS16(float f) {
  return static_cast<std::int16_t>(std::clamp(std::lround(f * 32768.0f), -32768L, 32767L));
}

// Expects stereo frames. Packed formats keep both channels in data[0], left and right in turn;
// planar ones have a plane per channel.
inline void AppendAudio(const AVFrame& f, std::vector<std::int16_t>& out) {
  const int n = f.nb_samples;
  for (int i = 0; i < n; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      std::int16_t s = 0;
      switch (f.format) {
        case AV_SAMPLE_FMT_S16:
          s = reinterpret_cast<const std::int16_t*>(f.data[0])[2 * i + ch];
          break;
        case AV_SAMPLE_FMT_S16P: s = reinterpret_cast<const std::int16_t*>(f.data[ch])[i]; break;
        case AV_SAMPLE_FMT_S32:
          // Keeps the upper half: 0x12345678 becomes 0x1234.
          s = static_cast<std::int16_t>(
              reinterpret_cast<const std::int32_t*>(f.data[0])[2 * i + ch] >> 16);
          break;
        case AV_SAMPLE_FMT_FLT:
          s = ToS16(reinterpret_cast<const float*>(f.data[0])[2 * i + ch]);
          break;
        case AV_SAMPLE_FMT_FLTP: s = ToS16(reinterpret_cast<const float*>(f.data[ch])[i]); break;
        default: throw std::runtime_error("an unexpected sample format");
      }
      out.push_back(s);
    }
  }
}

// Throws std::runtime_error when the file cannot be read to its end. Each picture is kept if
// asked, and given to `look` if there is one.
inline Decoded Decode(
    const std::string& path, bool keep_pictures = false,
    const std::function<void(const std::vector<std::uint32_t>&)>& look = nullptr) {
  Decoded d;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0)
    throw std::runtime_error("cannot open " + path);
  // Frees everything on a throw as well as on return. It is made after the open succeeds, because
  // a failed avformat_open_input frees the context itself.
  struct Closer {
    AVFormatContext*& f;
    std::vector<AVCodecContext*> codecs;
    SwsContext* sws = nullptr;
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    ~Closer() {
      for (auto* c : codecs) avcodec_free_context(&c);
      sws_freeContext(sws);
      av_frame_free(&frame);
      av_packet_free(&packet);
      avformat_close_input(&f);
    }
  } closer{format, {}};
  if (avformat_find_stream_info(format, nullptr) < 0) throw std::runtime_error("no stream info");
  d.container = format->iformat->name;
  // The container's duration counts microseconds: 2500000 becomes 2.5. It stays 0 when the
  // container states none.
  if (format->duration != AV_NOPTS_VALUE) d.duration_s = format->duration / double(AV_TIME_BASE);

  std::vector<AVCodecContext*> codec_of(format->nb_streams, nullptr);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVCodecParameters* par = format->streams[i]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    if (!codec) throw std::runtime_error("no decoder");
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // Registered before it is opened, so that a failure below still frees it.
    closer.codecs.push_back(c);
    avcodec_parameters_to_context(c, par);
    // Lets the decoder correct the timestamp of a frame from which it drops priming samples.
    c->pkt_timebase = format->streams[i]->time_base;
    if (avcodec_open2(c, codec, nullptr) < 0) throw std::runtime_error("cannot open a decoder");
    codec_of[i] = c;
    // Expects at most one video and one audio stream; another of the same kind would overwrite
    // these fields and mix its frames into the same vectors.
    if (par->codec_type == AVMEDIA_TYPE_VIDEO) {
      d.video_codec = codec->name;
      d.width = par->width;
      d.height = par->height;
    } else if (par->codec_type == AVMEDIA_TYPE_AUDIO) {
      d.audio_codec = codec->name;
      d.audio_rate_hz = par->sample_rate;
    }
  }

  bool audio_started = false;
  auto drain = [&](unsigned index) {
    AVCodecContext* c = codec_of[index];
    const AVRational tb = format->streams[index]->time_base;
    // Ends when the decoder wants more input or, after the flush, has no frames left.
    while (avcodec_receive_frame(c, closer.frame) >= 0) {
      AVFrame& f = *closer.frame;
      const double t =
          f.best_effort_timestamp == AV_NOPTS_VALUE ? 0 : f.best_effort_timestamp * av_q2d(tb);
      if (c->codec_type == AVMEDIA_TYPE_VIDEO) {
        d.frame_times.push_back(t);
        d.last_frame_end_s = t + f.pkt_duration * av_q2d(tb);
        // The context is reused while size and format stay the same and replaced otherwise, so the
        // result must be stored back for Closer.
        closer.sws = sws_getCachedContext(closer.sws, f.width, f.height,
                                          static_cast<AVPixelFormat>(f.format), f.width, f.height,
                                          AV_PIX_FMT_0RGB32, SWS_POINT, nullptr, nullptr, nullptr);
        std::vector<std::uint32_t> pixels(static_cast<std::size_t>(f.width) * f.height);
        std::uint8_t* planes[4] = {reinterpret_cast<std::uint8_t*>(pixels.data())};
        int pitches[4] = {f.width * 4};
        sws_scale(closer.sws, f.data, f.linesize, 0, f.height, planes, pitches);
        double sum = 0;
        for (std::uint32_t p : pixels) sum += (p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff);
        d.levels.push_back(sum / 3 / static_cast<double>(pixels.size()));
        // The format leaves the top byte undefined; clearing it lets pixels be compared as plain
        // 0x00RRGGBB numbers.
        for (auto& p : pixels) p &= 0xffffff;
        // Must come before the move below, which empties the vector.
        if (look) look(pixels);
        if (keep_pictures) d.pictures.push_back(std::move(pixels));
      } else {
        if (!audio_started) d.audio_start_s = t;
        audio_started = true;
        AppendAudio(f, d.audio);
      }
      av_frame_unref(&f);
    }
  };
  while (av_read_frame(format, closer.packet) >= 0) {
    const unsigned index = static_cast<unsigned>(closer.packet->stream_index);
    if (avcodec_send_packet(codec_of[index], closer.packet) < 0)
      throw std::runtime_error("a packet does not decode");
    av_packet_unref(closer.packet);
    drain(index);
  }
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    // A null packet starts the flush. Without it the frames a decoder holds back, for reordering
    // for instance, would be missing at the end.
    avcodec_send_packet(codec_of[i], nullptr);
    drain(i);
  }
  return d;
}

}  // namespace record_test
