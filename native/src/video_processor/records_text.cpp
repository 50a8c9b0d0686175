// The processor's records as text: their JSON for the bridge and their
// debug form for log lines.

#include <charconv>
#include <cmath>
#include <cstring>

#include "core/text.hpp"
#include "video_processor/video_processor.hpp"

namespace video_processor {

void to_json(core::JsonWriter& w, const VideoInfo& info) {
  w.begin_object();
  w.field("id", info.id);
  w.field("filename", info.filename);
  w.field("duration", info.duration);
  w.field("width", info.width);
  w.field("height", info.height);
  w.field("fps", info.fps);
  w.field("format", info.format);
  w.end_object();
}

void to_json(core::JsonWriter& w, const VideoFrame& frame) {
  w.begin_object();
  w.field("data", frame.data);
  w.field("timestamp", frame.timestamp);
  w.field("width", frame.width);
  w.field("height", frame.height);
  w.end_object();
}

void to_json(core::JsonWriter& w, const FrameBatch& batch) {
  w.begin_object();
  w.field("frames", batch.frames);
  w.field("sequence_id", batch.sequence_id);
  w.field("total_frames", batch.total_frames);
  w.end_object();
}

// frames_dropped here is the status's own 32-bit count, kept apart from the 64-bit frames_dropped
// of PerformanceMetrics written below.
void to_json(core::JsonWriter& w, const StreamStatus& status) {
  w.begin_object();
  w.field("is_playing", status.is_playing);
  w.field("current_time", status.current_time);
  w.field("duration", status.duration);
  w.field("loop_count", status.loop_count);
  w.field("current_loop", status.current_loop);
  w.field("buffer_health", status.buffer_health);
  w.field("actual_fps", status.actual_fps);
  w.field("target_fps", status.target_fps);
  w.field("frames_dropped", status.frames_dropped);
  w.field("average_processing_time", status.average_processing_time);
  w.field("end_reason", status.end_reason);
  w.end_object();
}

void to_json(core::JsonWriter& w, const PerformanceMetrics& metrics) {
  w.begin_object();
  w.field("frames_processed", metrics.frames_processed);
  w.field("frames_dropped", metrics.frames_dropped);
  w.field("average_encode_time", metrics.average_encode_time);
  w.field("average_decode_time", metrics.average_decode_time);
  w.field("current_quality", metrics.current_quality);
  w.field("buffer_size", metrics.buffer_size);
  w.field("memory_usage", metrics.memory_usage);
  w.end_object();
}

// Built by appending each field in declaration order. Strings go through core::debug_quote, the
// doubles through core::float_text and the two sizes through std::to_string, which gives plain
// decimal digits such as 640.
std::string debug_text(const VideoInfo& info) {
  std::string text = "VideoInfo { id: ";
  text += core::debug_quote(info.id);
  text += ", filename: ";
  text += core::debug_quote(info.filename);
  text += ", duration: ";
  // std::to_string is not used for doubles because it would print a duration of 30 as "30.000000",
  // not the "30.0" of the sample form in records.hpp.
  text += core::float_text(info.duration);
  text += ", width: ";
  text += std::to_string(info.width);
  text += ", height: ";
  text += std::to_string(info.height);
  text += ", fps: ";
  // A clip with no rate carries a NaN fps, so float_text receives NaN here as it is.
  text += core::float_text(info.fps);
  text += ", format: ";
  text += core::debug_quote(info.format);
  text += " }";
  return text;
}

}  // namespace video_processor
