#pragma once
// The video processor: probes a clip with the FFmpeg libraries, keeps it as
// the loaded clip with the loop settings, the stream status and the figures,
// and plays it in a loop through an `ffmpeg` child into the virtual camera and
// the frame queue.
//
// Its records cross the command bridge; each writes every key, in the order
// the page reads them.
//
// One streaming task at a time: every start makes a new run with its own
// streaming flag and a run number. A pause or stop clears the flag of the run
// it finds; a later start never revives it. A task whose run is no longer the
// newest hands out no further frames, writes no status and prints nothing, so
// the end of an old run can never clear the state of a newer one nor speak
// after its start, and a start never waits for an old task.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/error.hpp"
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

// Stores the shell's application handle (the setup task's one step).
void init_video_processor(core::AppHandle handle);

// Probes the file and makes it the loaded clip, named after the path's last component.
core::Result<VideoInfo> load_video_file(const std::string& path);
// The same, with the clip named `original_name`.
core::Result<VideoInfo> load_video_file_with_original_name(const std::string& path, const std::string& original_name);

// The commands.
core::Result<void> start_video_stream();
void pause_video_stream();
void stop_video_stream();
StreamStatus get_video_stream_status();
void set_video_loop_settings(std::uint32_t loop_count, bool auto_start);
std::optional<VideoInfo> get_video_info();
PerformanceMetrics get_performance_metrics();
std::optional<FrameBatch> get_video_frame_batch();

// What a video file holds, once at least one of its pictures decodes.
struct VideoFileContents {
  // The container knows its length: its writer finished it.
  bool complete = false;
};
inline constexpr std::string_view no_picture_in_file = "no picture in it";
// Opens the file at its best video stream and decodes up to its first
// picture. Fails with `no_picture_in_file` when none decodes, else as a probe
// of the clip does.
core::Result<VideoFileContents> check_video_file(const std::string& path);

// Streaming tasks whose thread has not ended yet, the retired ones included
// (for a page reset, tests and benchmarks that wait for the engine to go idle).
std::size_t running_stream_tasks();

}  // namespace video_processor
