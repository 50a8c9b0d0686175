#pragma once
// Probing a video file with the FFmpeg libraries, and the small pieces of
// arithmetic behind its figures (kept apart so they can be checked with exact
// numbers that generated files cannot easily produce).

#include <cstdint>
#include <string>

#include "core/error.hpp"

namespace video_processor {

// FFmpeg's marker for a missing time value (AV_NOPTS_VALUE).
inline constexpr std::int64_t no_time_value = INT64_MIN;

struct Rational {
  int numerator = 0;
  int denominator = 1;
};

// The stream's own duration in seconds when it has one, else the container's
// (in microseconds); 0.0 when neither is known.
double duration_seconds(std::int64_t stream_duration, Rational stream_time_base, std::int64_t container_duration);
// numerator / denominator with no guard: 0/0 is not a number, n/0 infinite.
double frame_rate(Rational average_rate);
// The rate the stream status reports: held within 30 to 60, with a rate that
// is not a number taken as 30 and an infinite one as 60.
double held_target_fps(double fps);

// The clip's name as the path's last component, "unknown" when there is none
// or it is not UTF-8 text.
std::string file_name_of(const std::string& path);

// What a probe learns of the file's best video stream.
struct ProbedVideo {
  double duration = 0.0;
  double fps = 0.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string format;
};

// Opens the file, finds its best video stream, opens a decoder for it and
// closes everything again. Failures carry FFmpeg's text for the error code, the
// C library's for a system error, or "No video stream found".
core::Result<ProbedVideo> probe_video(const std::string& path);

// FFmpeg's description of one of its error codes.
std::string ffmpeg_error_text(int error_code);

// Registers the device formats; called once, when the processor is created.
void initialise_ffmpeg();

}  // namespace video_processor
