#pragma once
// The records of the video processor that cross the command bridge. Each
// writes every key, in the order the page reads them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/json_writer.hpp"

namespace video_processor {

// The probed description of a loaded clip.
struct VideoInfo {
  std::string id;
  std::string filename;
  double duration = 0.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  // Not a number when the file gives no rate (null on the bridge).
  double fps = 0.0;
  std::string format;
};

// One JPEG image of the loop; `width` and `height` are the clip's probed size,
// not the size of the (640-pixel-wide) JPEG.
struct VideoFrame {
  std::vector<std::uint8_t> data;
  double timestamp = 0.0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

struct FrameBatch {
  std::vector<VideoFrame> frames;
  std::uint64_t sequence_id = 0;
  std::uint64_t total_frames = 0;
};

struct StreamStatus {
  bool is_playing = false;
  double current_time = 0.0;
  double duration = 0.0;
  std::uint32_t loop_count = 10;
  std::uint32_t current_loop = 0;
  float buffer_health = 0.0f;
  double actual_fps = 0.0;
  double target_fps = 30.0;
  std::uint32_t frames_dropped = 0;
  double average_processing_time = 0.0;
  // Why the latest run ended on its own without playing; null otherwise.
  std::optional<std::string> end_reason;
};

struct PerformanceMetrics {
  std::uint64_t frames_processed = 0;
  std::uint64_t frames_dropped = 0;
  double average_encode_time = 0.0;
  double average_decode_time = 0.0;
  std::uint8_t current_quality = 80;
  std::uint64_t buffer_size = 0;
  std::uint64_t memory_usage = 0;
};

struct LoopSettings {
  std::uint32_t loop_count = 10;
  // Stored for the page; nothing on the native side reads it.
  bool auto_start = true;
};

void to_json(core::JsonWriter& w, const VideoInfo& info);
void to_json(core::JsonWriter& w, const VideoFrame& frame);
void to_json(core::JsonWriter& w, const FrameBatch& batch);
void to_json(core::JsonWriter& w, const StreamStatus& status);
void to_json(core::JsonWriter& w, const PerformanceMetrics& metrics);

// The debug text form used in log lines:
// VideoInfo { id: "…", filename: "clip.webm", duration: 30.0, width: 640, height: 480, fps: 30.0, format: "YUV420P" }
std::string debug_text(const VideoInfo& info);

}  // namespace video_processor
