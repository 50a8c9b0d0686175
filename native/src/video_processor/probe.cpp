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

core::Error ffmpeg_error(int error_code) { return core::Error(ffmpeg_error_text(error_code)); }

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
  // FFmpeg takes a C string; a NUL inside would silently cut the path short.
  if (path.find('\0') != std::string::npos) return core::Error("File path contains a NUL character");
  // FFmpeg would wait in the open of a FIFO for good, with VIDEO_PROCESSOR
  // held, or read a device such as /dev/zero for as long as it lasts.
  if (auto file = core::open_regular_file(path); !file) return std::move(file).error();

  AVFormatContext* opened = nullptr;
  if (int rc = avformat_open_input(&opened, path.c_str(), nullptr, nullptr); rc < 0) return ffmpeg_error(rc);
  InputPtr input(opened);
  if (int rc = avformat_find_stream_info(input.get(), nullptr); rc < 0) return ffmpeg_error(rc);

  int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return core::Error("No video stream found");
  const AVStream* stream = input->streams[index];

  CodecContextPtr decoder(avcodec_alloc_context3(nullptr));
  if (!decoder) return ffmpeg_error(AVERROR(ENOMEM));
  if (int rc = avcodec_parameters_to_context(decoder.get(), stream->codecpar); rc < 0) return ffmpeg_error(rc);
  const AVCodec* codec = avcodec_find_decoder(decoder->codec_id);
  if (!codec) return ffmpeg_error(AVERROR_DECODER_NOT_FOUND);
  if (int rc = avcodec_open2(decoder.get(), codec, nullptr); rc < 0) return ffmpeg_error(rc);
  if (decoder->codec_type != AVMEDIA_TYPE_VIDEO) return ffmpeg_error(AVERROR_INVALIDDATA);

  ProbedVideo probed;
  probed.duration = duration_seconds(stream->duration, {stream->time_base.num, stream->time_base.den}, input->duration);
  probed.fps = frame_rate({stream->avg_frame_rate.num, stream->avg_frame_rate.den});
  probed.width = static_cast<std::uint32_t>(decoder->width);
  probed.height = static_cast<std::uint32_t>(decoder->height);
  probed.format = std::string(pixel_format_name(decoder->pix_fmt));
  return probed;
}

}  // namespace video_processor
