// The records' bridge and debug forms, the probe's arithmetic, clip names and
// pixel-format names: everything that needs no clip.

#include <cmath>
#include <limits>
#include <set>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
#include <libavutil/pixfmt.h>
}

#include "core/json_writer.hpp"
#include "video_processor/testing.hpp"

namespace video_processor {
namespace {

// Non-finite inputs for the cases below.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Keys come out in field order, doubles always carry a decimal such as 0.0 or 30.0, and an unset
// end_reason is written as null.
TEST(RecordsTest, ValuesAtCreationWriteEveryKeyInOrder) {
  EXPECT_EQ(core::to_json_text(StreamStatus{}),
            R"({"is_playing":false,"current_time":0.0,"duration":0.0,"loop_count":10,"current_loop":0,)"
            R"("buffer_health":0.0,"actual_fps":0.0,"target_fps":30.0,"frames_dropped":0,)"
            R"("average_processing_time":0.0,"end_reason":null})");
  EXPECT_EQ(core::to_json_text(PerformanceMetrics{}),
            R"({"frames_processed":0,"frames_dropped":0,"average_encode_time":0.0,"average_decode_time":0.0,)"
            R"("current_quality":80,"buffer_size":0,"memory_usage":0})");
}

// JSON has no NaN or infinity, so both become null. Quotes in strings are escaped, and a frame's
// byte vector becomes an array of numbers.
TEST(RecordsTest, NonFiniteFiguresBecomeNullAndBytesNumbers) {
  VideoInfo info{"id", "a \"b\".webm", 1.5, 640, 480, nan, "YUV420P"};
  EXPECT_EQ(core::to_json_text(info),
            R"({"id":"id","filename":"a \"b\".webm","duration":1.5,"width":640,"height":480,"fps":null,)"
            R"("format":"YUV420P"})");

  StreamStatus status;
  status.actual_fps = nan;
  status.current_time = inf;
  EXPECT_NE(core::to_json_text(status).find(R"("current_time":null)"), std::string::npos);
  EXPECT_NE(core::to_json_text(status).find(R"("actual_fps":null,"target_fps":30.0)"), std::string::npos);
  status.end_reason = "The clip gave no pictures: \"x\": No such file or directory";
  EXPECT_TRUE(core::to_json_text(status).ends_with(
      R"("end_reason":"The clip gave no pictures: \"x\": No such file or directory"})"));

  // Fields are frames, sequence_id and total_frames.
  FrameBatch batch{{VideoFrame{{0xFF, 0xD8, 0, 0xFF, 0xD9}, 0.1, 1920, 1080}}, 999, 1};
  EXPECT_EQ(core::to_json_text(batch),
            R"({"frames":[{"data":[255,216,0,255,217],"timestamp":0.1,"width":1920,"height":1080}],)"
            R"("sequence_id":999,"total_frames":1})");
}

// The form is the type name, then braces holding name: value pairs. Strings are quoted and
// escaped, whole doubles get .0, and non-finite values read NaN and inf.
TEST(RecordsTest, DebugTextNamesEveryField) {
  VideoInfo info{"0b8f", "clip \"1\".webm", 30.0, 640, 480, 29.97002997002997, "YUV420P"};
  EXPECT_EQ(debug_text(info),
            R"(VideoInfo { id: "0b8f", filename: "clip \"1\".webm", duration: 30.0, width: 640, height: 480, )"
            R"(fps: 29.97002997002997, format: "YUV420P" })");
  info.fps = nan;
  info.duration = inf;
  EXPECT_NE(debug_text(info).find("duration: inf, width: 640, height: 480, fps: NaN,"), std::string::npos);
}

// The stream's duration in time-base units is used when present; otherwise the container's, in
// microseconds, so 12,500,000 gives 12.5 s. For example, 900 at 1/30 gives 30.0.
TEST(ProbeArithmeticTest, DurationFromStreamOrContainer) {
  struct Case {
    std::int64_t stream_duration;
    Rational time_base;
    std::int64_t container_duration;
    double seconds;
  };
  const Case cases[] = {
      {900, {1, 30}, 0, 30.0},
      // The time base is divided out first, then multiplied by the duration.
      {2700, {1, 90000}, 0, 0.030000000000000002},
      {no_time_value, {1, 90000}, 12'500'000, 12.5},
      // Neither gives one: reported as 0 rather than a huge negative figure.
      {no_time_value, {1, 1000}, no_time_value, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(duration_seconds(c.stream_duration, c.time_base, c.container_duration), c.seconds)
        << c.stream_duration << " at " << c.time_base.numerator << "/" << c.time_base.denominator;
  }
}

// frame_rate is numerator over denominator, so 0/0 is NaN and 25/0 infinity. The cases hold the
// target between 30 and 60: 24 goes up to 30, 120 down to 60, and NaN falls back to 30.
TEST(ProbeArithmeticTest, FrameRateAndTargetRate) {
  struct Case {
    Rational rate;
    double fps;
    double target;
  };
  const Case cases[] = {
      {{30000, 1001}, 29.97002997002997, 30.0},
      {{24, 1}, 24.0, 30.0},
      {{120, 1}, 120.0, 60.0},
      {{50, 1}, 50.0, 50.0},
      {{30, 1}, 30.0, 30.0},
      {{60, 1}, 60.0, 60.0},
      {{0, 0}, nan, 30.0},
      {{25, 0}, inf, 60.0},
  };
  for (const auto& c : cases) {
    double fps = frame_rate(c.rate);
    if (std::isnan(c.fps)) EXPECT_TRUE(std::isnan(fps));
    else EXPECT_EQ(fps, c.fps);
    EXPECT_EQ(held_target_fps(fps), c.target) << c.rate.numerator << "/" << c.rate.denominator;
  }
}

// A trailing slash or "." is skipped. The root, an empty path, a path ending in "..", or a name
// that is not valid UTF-8 all give "unknown".
TEST(ProbeArithmeticTest, FileNameIsThePathsLastComponent) {
  const std::pair<std::string, std::string> cases[] = {
      {"/tmp/recording.webm", "recording.webm"},
      {"/tmp/.tmpAb12Cd", ".tmpAb12Cd"},
      {"clip.mp4", "clip.mp4"},
      {"/videos/holiday/", "holiday"},
      {"/videos/holiday/.", "holiday"},
      {"/", "unknown"},
      {"", "unknown"},
      {"/videos/..", "unknown"},
      {"/tmp/bad\xff\xfename.webm", "unknown"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(file_name_of(path), name) << path;
}

// A name is the enumerator without its AV_PIX_FMT_ prefix. Mono formats are written in mixed case,
// and a 0 padding channel becomes Z. NONE and the NB count both give "None".
TEST(PixelFormatTest, NamesFollowTheEnumeration) {
  const std::pair<AVPixelFormat, std::string_view> cases[] = {
      {AV_PIX_FMT_NONE, "None"},           {AV_PIX_FMT_YUV420P, "YUV420P"},
      {AV_PIX_FMT_YUYV422, "YUYV422"},     {AV_PIX_FMT_RGB24, "RGB24"},
      {AV_PIX_FMT_NV12, "NV12"},           {AV_PIX_FMT_YUVJ420P, "YUVJ420P"},
      {AV_PIX_FMT_GRAY8, "GRAY8"},         {AV_PIX_FMT_MONOWHITE, "MonoWhite"},
      {AV_PIX_FMT_MONOBLACK, "MonoBlack"}, {AV_PIX_FMT_0RGB, "ZRGB"},
      {AV_PIX_FMT_RGB0, "RGBZ"},           {AV_PIX_FMT_0BGR, "ZBGR"},
      {AV_PIX_FMT_BGR0, "BGRZ"},           {AV_PIX_FMT_YUV420P10LE, "YUV420P10LE"},
      {AV_PIX_FMT_X2RGB10LE, "X2RGB10LE"}, {AV_PIX_FMT_YA8, "YA8"},
  };
  for (const auto& [format, name] : cases) EXPECT_EQ(pixel_format_name(format), name) << format;
  EXPECT_EQ(pixel_format_name(AV_PIX_FMT_NB), "None");
}

// Every value below AV_PIX_FMT_NB must have its own name. A missing one reads "None", and the
// failure message gives ffmpeg's name for it; a duplicate fails the set insert.
TEST(PixelFormatTest, EveryValueOfTheEnumerationHasItsOwnName) {
  std::set<std::string_view> seen;
  for (int format = 0; format < AV_PIX_FMT_NB; ++format) {
    std::string_view name = pixel_format_name(format);
    ASSERT_NE(name, "None") << "value " << format << " (" << av_get_pix_fmt_name(AVPixelFormat(format)) << ")";
    EXPECT_TRUE(seen.insert(name).second) << name << " twice";
  }
}

}  // namespace
}  // namespace video_processor
