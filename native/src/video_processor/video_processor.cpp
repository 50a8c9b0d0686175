/*
 * Holds the loaded clip and drives its playback. A load probes the file, stamps a fresh id, and
 * stores the clip's description and path, putting its duration and target rate into the shared
 * stream status. A start packs the clip, a new streaming flag, a new run number, the shared status
 * and figures and a new decoder hold into a task that runs on its own. Pause and stop clear the
 * current flag and stop the hold; only stop rewinds the position.
 */
#include <fmt/format.h>

#include "core/console.hpp"
#include "core/uuid.hpp"
#include "video_processor/frame_queue.hpp"
#include "video_processor/probe.hpp"
#include "video_processor/processor.hpp"

namespace video_processor {

VideoProcessor::VideoProcessor() { initialise_ffmpeg(); }

core::Result<VideoInfo> VideoProcessor::load_video(const std::string& path) { return load(path, file_name_of(path)); }

core::Result<VideoInfo> VideoProcessor::load_video_with_original_name(const std::string& path,
                                                                      const std::string& name) {
  return load(path, name);
}

// Each load draws a new id, so loading the same path twice gives two ids. A failed probe returns
// before anything is assigned, leaving the previous clip, path and status as they were.
core::Result<VideoInfo> VideoProcessor::load(const std::string& path, std::string filename) {
  auto probed = probe_video(path);
  if (!probed) return std::move(probed).error();

  VideoInfo info;
  info.id = core::uuid_v4();
  info.filename = std::move(filename);
  info.duration = probed->duration;
  info.width = probed->width;
  info.height = probed->height;
  info.fps = probed->fps;
  info.format = std::move(probed->format);

  video_info_ = info;
  video_path_ = path;
  stream_status_->write([&](StreamStatus& status) {
    status.duration = info.duration;
    status.target_fps = held_target_fps(info.fps);
  });
  return info;
}

core::Result<void> VideoProcessor::start_streaming() {
  // A start while the current flag is set does nothing and keeps the running task.
  if (is_streaming_->load()) return core::ok();
  if (!video_path_) return core::Error("No video file loaded");

  // A fresh flag: a run that is still stopping keeps its own, cleared one.
  is_streaming_ = std::make_shared<std::atomic<bool>>(true);
  // The run number rises by one per start: newest 3 gives run 4. It is stored under the status
  // lock together with the reset fields below.
  std::uint64_t run = newest_run_->load() + 1;
  stream_status_->write([&](StreamStatus& status) {
    newest_run_->store(run);
    status.is_playing = true;
    status.current_time = 0.0;
    status.current_loop = 0;
    status.buffer_health = 0.0f;
    status.actual_fps = 0.0;
    // Each run counts the batches it dropped for want of a reader.
    status.frames_dropped = 0;
    status.end_reason.reset();
  });

  StreamTask task;
  task.program = "ffmpeg";
  task.clip_path = *video_path_;
  task.is_streaming = is_streaming_;
  task.run = run;
  task.newest_run = newest_run_;
  task.stream_status = stream_status_;
  // The loop count is copied into the task at start, so a later set_loop_settings does not reach a
  // task already running.
  task.loop_count = loop_settings_->read().loop_count;
  task.performance_metrics = performance_metrics_;
  decoder_hold_ = std::make_shared<DecoderHold>();
  task.decoder_hold = decoder_hold_;
  if (video_info_) {
    task.fps = video_info_->fps;
    task.width = video_info_->width;
    task.height = video_info_->height;
  }

  try_clear_frame_queue();
  // Before the task can print: a decoder that fails at once ends the run
  // within microseconds, and its last line must come after this one.
  core::print_out("Video streaming started");
  spawn_streaming_task(std::move(task));
  return core::ok();
}

void VideoProcessor::pause_streaming() {
  is_streaming_->store(false);
  decoder_hold_->stop();
  stream_status_->write([](StreamStatus& status) {
    status.is_playing = false;
    status.end_reason.reset();
  });
}

// Unlike a pause, a stop also rewinds the position and the loop counter to zero.
void VideoProcessor::stop_streaming() {
  is_streaming_->store(false);
  decoder_hold_->stop();
  stream_status_->write([](StreamStatus& status) {
    status.is_playing = false;
    status.current_time = 0.0;
    status.current_loop = 0;
    status.end_reason.reset();
  });
}

void VideoProcessor::set_loop_settings(std::uint32_t loop_count, bool auto_start) {
  // The status copy of the loop count is written while the settings lock is held, with the status
  // lock taken second, so both change in one step.
  loop_settings_->write([&](LoopSettings& settings) {
    settings = LoopSettings{loop_count, auto_start};
    stream_status_->write([&](StreamStatus& status) { status.loop_count = loop_count; });
  });
}

core::Guarded<VideoProcessor>& VIDEO_PROCESSOR() {
  // Never destroyed: streaming tasks hold handles into it until they end.
  static auto* processor = new core::Guarded<VideoProcessor>();
  return *processor;
}

}  // namespace video_processor
