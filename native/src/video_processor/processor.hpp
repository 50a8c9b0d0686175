#pragma once
// The processor behind the commands and its streaming task.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/app_handle.hpp"
#include "core/error.hpp"
#include "core/guarded.hpp"
#include "video_processor/video_processor.hpp"

namespace core {
class Subprocess;
}

namespace video_processor {

// The decoder of a run's current pass, so that a stop ends it at once: the
// task notices its cleared flag only at the decoder's next output, which a
// decoder still starting gives only after a good part of a second.
class DecoderHold {
public:
  // From now until release(), stop() kills `decoder`; killed at once when the run is already stopped.
  void hold(core::Subprocess& decoder);
  void release();
  void stop();

private:
  std::mutex mutex_;
  core::Subprocess* decoder_ = nullptr;
  bool stopped_ = false;
};

// Everything the streaming task is given: copies and shared handles. It never
// touches the processor itself.
struct StreamTask {
  std::string program;
  std::string clip_path;
  std::shared_ptr<std::atomic<bool>> is_streaming;
  std::uint64_t run = 0;
  std::shared_ptr<const std::atomic<std::uint64_t>> newest_run;
  std::shared_ptr<core::Shared<StreamStatus>> stream_status;
  std::shared_ptr<core::Shared<PerformanceMetrics>> performance_metrics;
  std::shared_ptr<DecoderHold> decoder_hold = std::make_shared<DecoderHold>();
  // Read from the loop settings as the run starts, before the start returns,
  // so a change that follows the start at once waits for the next run.
  std::uint32_t loop_count = 10;
  double fps = 30.0;
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
};

class VideoProcessor {
public:
  // Sets up the FFmpeg libraries before anything else.
  VideoProcessor();

  core::Result<VideoInfo> load_video(const std::string& path);
  core::Result<VideoInfo> load_video_with_original_name(const std::string& path, const std::string& name);

  std::optional<VideoInfo> get_video_info() const { return video_info_; }
  StreamStatus get_stream_status() const { return stream_status_->read(); }
  PerformanceMetrics get_performance_metrics() const { return performance_metrics_->read(); }

  core::Result<void> start_streaming();
  void pause_streaming();
  void stop_streaming();
  void set_loop_settings(std::uint32_t loop_count, bool auto_start);
  // True while the newest run is to go on.
  bool is_streaming() const { return is_streaming_->load(); }

  void set_app_handle(core::AppHandle handle) { app_handle_ = std::move(handle); }

  // The body of the streaming task: pass after pass of the decoder until the
  // loop count is reached or the run's flag is cleared.
  static void process_video_frames(StreamTask task);

private:
  static void spawn_streaming_task(StreamTask task);
  core::Result<VideoInfo> load(const std::string& path, std::string filename);

  std::optional<core::AppHandle> app_handle_;
  std::optional<VideoInfo> video_info_;
  std::optional<std::string> video_path_;
  std::shared_ptr<DecoderHold> decoder_hold_ = std::make_shared<DecoderHold>();
  std::shared_ptr<core::Shared<StreamStatus>> stream_status_ = std::make_shared<core::Shared<StreamStatus>>();
  std::shared_ptr<std::atomic<bool>> is_streaming_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<core::Shared<LoopSettings>> loop_settings_ = std::make_shared<core::Shared<LoopSettings>>();
  std::shared_ptr<core::Shared<PerformanceMetrics>> performance_metrics_ =
      std::make_shared<core::Shared<PerformanceMetrics>>();
  // Written only under the stream status's write lock.
  std::shared_ptr<std::atomic<std::uint64_t>> newest_run_ = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// The one processor of the process, created on first use and never replaced.
core::Guarded<VideoProcessor>& VIDEO_PROCESSOR();

}  // namespace video_processor
