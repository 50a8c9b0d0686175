// The commands of the video processor and the functions the other modules
// call. Each holds VIDEO_PROCESSOR for its whole run, except the frame fetch,
// which only tries FRAME_QUEUE.

#include "video_processor/frame_queue.hpp"
#include "video_processor/processor.hpp"
#include "video_processor/video_processor.hpp"

namespace video_processor {

void init_video_processor(core::AppHandle handle) { VIDEO_PROCESSOR().lock()->set_app_handle(std::move(handle)); }

core::Result<VideoInfo> load_video_file(const std::string& path) { return VIDEO_PROCESSOR().lock()->load_video(path); }

core::Result<VideoInfo> load_video_file_with_original_name(const std::string& path, const std::string& original_name) {
  return VIDEO_PROCESSOR().lock()->load_video_with_original_name(path, original_name);
}

core::Result<void> start_video_stream() { return VIDEO_PROCESSOR().lock()->start_streaming(); }

void pause_video_stream() { VIDEO_PROCESSOR().lock()->pause_streaming(); }

void stop_video_stream() { VIDEO_PROCESSOR().lock()->stop_streaming(); }

StreamStatus get_video_stream_status() { return VIDEO_PROCESSOR().lock()->get_stream_status(); }

void set_video_loop_settings(std::uint32_t loop_count, bool auto_start) {
  VIDEO_PROCESSOR().lock()->set_loop_settings(loop_count, auto_start);
}

std::optional<VideoInfo> get_video_info() { return VIDEO_PROCESSOR().lock()->get_video_info(); }

PerformanceMetrics get_performance_metrics() { return VIDEO_PROCESSOR().lock()->get_performance_metrics(); }

std::optional<FrameBatch> get_video_frame_batch() { return try_take_frame_batch(); }

}  // namespace video_processor
