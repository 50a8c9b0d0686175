#include "video_processor/probe.hpp"

#include <cmath>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
}

#include "core/fd.hpp"
#include "core/text.hpp"
#include "video_processor/pixel_format.hpp"
#include "video_processor/video_processor.hpp"

namespace video_processor {
namespace {

// Owners of the two FFmpeg handles a probe opens; both are released on every
// path out of the probe.
struct InputCloser {
  void operator()(AVFormatContext* input) const noexcept { avformat_close_input(&input); }
};
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;

struct CodecContextFreer {
  void operator()(AVCodecContext* context) const noexcept { avcodec_free_context(&context); }
};
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFreer>;

struct PacketFreer {
  void operator()(AVPacket* packet) const noexcept { av_packet_free(&packet); }
};
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

struct FrameFreer {
  void operator()(AVFrame* frame) const noexcept { av_frame_free(&frame); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;

core::Error ffmpeg_error(int error_code) { return core::Error(ffmpeg_error_text(error_code)); }

// A file opened at its best video stream, with that stream's decoder open.
struct OpenedVideo {
  InputPtr input;
  int index = -1;
  CodecContextPtr decoder;
};

core::Result<OpenedVideo> open_best_video(const std::string& path) {
  // FFmpeg takes a C string; a NUL inside would silently cut the path short.
  if (path.find('\0') != std::string::npos) return core::Error("File path contains a NUL character");
  // FFmpeg would wait in the open of a FIFO for good, with VIDEO_PROCESSOR
  // held, or read a device such as /dev/zero for as long as it lasts.
  if (auto file = core::open_regular_file(path); !file) return std::move(file).error();

  AVFormatContext* opened = nullptr;
  if (int rc = avformat_open_input(&opened, path.c_str(), nullptr, nullptr); rc < 0) return ffmpeg_error(rc);
  OpenedVideo video{InputPtr(opened), -1, nullptr};
  if (int rc = avformat_find_stream_info(video.input.get(), nullptr); rc < 0) return ffmpeg_error(rc);

  video.index = av_find_best_stream(video.input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (video.index < 0) return core::Error("No video stream found");
  const AVStream* stream = video.input->streams[video.index];

  video.decoder.reset(avcodec_alloc_context3(nullptr));
  if (!video.decoder) return ffmpeg_error(AVERROR(ENOMEM));
  if (int rc = avcodec_parameters_to_context(video.decoder.get(), stream->codecpar); rc < 0) return ffmpeg_error(rc);
  const AVCodec* codec = avcodec_find_decoder(video.decoder->codec_id);
  if (!codec) return ffmpeg_error(AVERROR_DECODER_NOT_FOUND);
  if (int rc = avcodec_open2(video.decoder.get(), codec, nullptr); rc < 0) return ffmpeg_error(rc);
  if (video.decoder->codec_type != AVMEDIA_TYPE_VIDEO) return ffmpeg_error(AVERROR_INVALIDDATA);
  return video;
}

// Feeds the stream's packets to its decoder until one picture comes out. A
// damaged packet among good ones is passed over, as a player would.
core::Result<bool> decodes_a_picture(OpenedVideo& video) {
  PacketPtr packet(av_packet_alloc());
  FramePtr frame(av_frame_alloc());
  if (!packet || !frame) return ffmpeg_error(AVERROR(ENOMEM));
  while (av_read_frame(video.input.get(), packet.get()) >= 0) {
    bool ours = packet->stream_index == video.index;
    if (ours && avcodec_send_packet(video.decoder.get(), packet.get()) >= 0 &&
        avcodec_receive_frame(video.decoder.get(), frame.get()) == 0)
      return true;
    av_packet_unref(packet.get());
  }
  // The decoder may hold pictures back (frame threads, reordering) until told the packets have ended.
  if (avcodec_send_packet(video.decoder.get(), nullptr) < 0) return false;
  return avcodec_receive_frame(video.decoder.get(), frame.get()) == 0;
}

}  // namespace

std::string ffmpeg_error_text(int error_code) {
  char text[AV_ERROR_MAX_STRING_SIZE * 2] = {};
  // For system error numbers this is the C library's own text; for an unknown
  // code FFmpeg writes "Error number N occurred" itself.
  av_strerror(error_code, text, sizeof text);
  return text;
}

void initialise_ffmpeg() { avdevice_register_all(); }

double duration_seconds(std::int64_t stream_duration, Rational stream_time_base, std::int64_t container_duration) {
  if (stream_duration != no_time_value) {
    // The time base is divided out first: 2700 at 1/90000 is 0.030000000000000002.
    double base = static_cast<double>(stream_time_base.numerator) / static_cast<double>(stream_time_base.denominator);
    return static_cast<double>(stream_duration) * base;
  }
  if (container_duration != no_time_value) return static_cast<double>(container_duration) / 1'000'000.0;
  return 0.0;
}

double frame_rate(Rational average_rate) {
  return static_cast<double>(average_rate.numerator) / static_cast<double>(average_rate.denominator);
}

double held_target_fps(double fps) {
  if (std::isnan(fps) || fps < 30.0) return 30.0;
  if (fps > 60.0) return 60.0;
  return fps;
}

std::string file_name_of(const std::string& path) {
  std::string_view last = core::last_path_component(path);
  if (last.empty() || !core::is_valid_utf8(last)) return "unknown";
  return std::string(last);
}

core::Result<ProbedVideo> probe_video(const std::string& path) {
  auto opened = open_best_video(path);
  if (!opened) return std::move(opened).error();
  const AVFormatContext* input = opened->input.get();
  const AVStream* stream = input->streams[opened->index];
  const AVCodecContext* decoder = opened->decoder.get();

  ProbedVideo probed;
  probed.duration = duration_seconds(stream->duration, {stream->time_base.num, stream->time_base.den}, input->duration);
  probed.fps = frame_rate({stream->avg_frame_rate.num, stream->avg_frame_rate.den});
  probed.width = static_cast<std::uint32_t>(decoder->width);
  probed.height = static_cast<std::uint32_t>(decoder->height);
  probed.format = std::string(pixel_format_name(decoder->pix_fmt));
  return probed;
}

core::Result<VideoFileContents> check_video_file(const std::string& path) {
  auto opened = open_best_video(path);
  if (!opened) return std::move(opened).error();
  VideoFileContents contents;
  // The muxer writes the length with the file's closing data; a file cut
  // short (a killed writer, a full disk) has none.
  contents.complete = opened->input->duration != AV_NOPTS_VALUE;
  auto decoded = decodes_a_picture(*opened);
  if (!decoded) return std::move(decoded).error();
  if (!*decoded) return core::Error(std::string(no_picture_in_file));
  return contents;
}

}  // namespace video_processor
