// The streaming task: one `ffmpeg` decoder per pass over the clip, its JPEG
// output cut into images, each image handed to the virtual camera and queued
// for the page, and the status and figures kept current.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/jpeg_cutter.hpp"
#include "core/stderr_forwarder.hpp"
#include "core/subprocess.hpp"
#include "core/task_pool.hpp"
#include "core/text.hpp"
#include "video_processor/frame_queue.hpp"
#include "video_processor/processor.hpp"
#include "video_processor/video_processor.hpp"
#include "virtual_camera/virtual_camera.hpp"

namespace video_processor {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t read_size = 32768;

std::atomic<std::size_t> running_tasks{0};

std::vector<std::string> decoder_arguments(const std::string& clip_path) {
  // One thread for the output: frame threads hold pictures back, which
  // doubles the wait for the first picture of every pass. Not as an input
  // option: there it changes the rate FFmpeg guesses for a clip whose rate
  // changes inside it (5 instead of 40 for a join of 5, 60 and 5 frames a
  // second), and the fast part's pictures are dropped.
  return {"-re",          "-i",   core::utf8_lossy(clip_path),
          "-threads",     "1",    "-vf",
          "scale=640:-1", "-c:v", "mjpeg",
          "-q:v",         "5",    "-f",
          "image2pipe",   "-"};
}

// Whether the run is still the newest, and so may still change the status and
// print. A start moves the run number under the status lock before it prints
// "Video streaming started", so a run that checks and prints under that lock
// has either printed before the newer run's first line or stays silent.
class RunStanding {
public:
  explicit RunStanding(const StreamTask& task)
      : stream_status_(task.stream_status), newest_run_(task.newest_run), run_(task.run) {}

  bool superseded() const { return newest_run_->load() != run_; }

  template <class F>
  void write_status_if_newest(F&& change) const {
    stream_status_->write([&](StreamStatus& status) {
      if (!superseded()) change(status);
    });
  }

  void print_err_if_newest(std::string_view line) const {
    write_status_if_newest([&](StreamStatus&) { core::print_err(line); });
  }

  bool superseded_or_stopped(const StreamTask& task) const { return superseded() || !task.is_streaming->load(); }

private:
  std::shared_ptr<core::Shared<StreamStatus>> stream_status_;
  std::shared_ptr<const std::atomic<std::uint64_t>> newest_run_;
  std::uint64_t run_;
};

class Run {
public:
  explicit Run(StreamTask task) : task_(std::move(task)), standing_(task_) {}

  void play() {
    const std::uint32_t loop_count = task_.loop_count;
    std::uint32_t pass = 0;
    std::optional<std::string> end_reason;
    while (task_.is_streaming->load() && (loop_count == 0 || pass < loop_count)) {
      end_reason = decode_one_pass(pass);
      if (end_reason) break;
      ++pass;
      standing_.write_status_if_newest([&](StreamStatus& status) {
        status.current_loop = pass;
        if (loop_count != 0 && pass >= loop_count) status.is_playing = false;
        core::print_out(fmt::format("Completed loop {} of {}", pass,
                                    loop_count == 0 ? std::string("∞") : std::to_string(loop_count)));
      });
    }
    standing_.write_status_if_newest([&](StreamStatus& status) {
      status.is_playing = false;
      status.current_time = 0.0;
      status.buffer_health = 0.0f;
      status.actual_fps = 0.0;
      status.end_reason = std::move(end_reason);
      core::print_out("Video streaming completed");
    });
    task_.is_streaming->store(false);
  }

private:
  // One pass of the decoder; why the run must end, when it must.
  std::optional<std::string> decode_one_pass(std::uint32_t pass) {
    auto decoder = core::Subprocess::spawn(task_.program, decoder_arguments(task_.clip_path),
                                           {core::Stdio::inherit, core::Stdio::pipe, core::Stdio::pipe});
    if (!decoder) {
      auto reason =
          fmt::format("Failed to start ffmpeg ({}) for video processing: {}", task_.program, decoder.error().message());
      standing_.print_err_if_newest(reason);
      return reason;
    }
    auto decoder_errors = core::StderrForwarder::start(decoder->take_stderr(), false);
    if (!decoder_errors) {
      // Its standard error undrained, the decoder could block on it for good.
      decoder->kill();
      (void)decoder->wait();
      auto reason = fmt::format("Failed to read the output of ffmpeg ({}) for video processing: {}", task_.program,
                                decoder_errors.error().message());
      standing_.print_err_if_newest(reason);
      return reason;
    }
    task_.decoder_hold->hold(*decoder);
    PassEnd pass_end = play_pass(*decoder, pass);
    task_.decoder_hold->release();
    if (!pass_end.reached_end) decoder->kill();
    auto exit_status = decoder->wait();

    // A pass that gave nothing would give nothing the next time either: the
    // run ends and says why, instead of restarting the decoder for ever.
    if (pass_.frame_index > 0 || standing_.superseded_or_stopped(task_)) return std::nullopt;
    auto reason = no_pictures_reason(decoder_errors->finish(), pass_end, exit_status);
    standing_.print_err_if_newest(reason);
    return reason;
  }

  struct PassEnd {
    // The decoder's output ended; false when the pass was cut short.
    bool reached_end = false;
    std::optional<std::string> read_failure;
  };

  static std::string no_pictures_reason(const std::string& decoder_said, const PassEnd& pass_end,
                                        const core::Result<core::ExitStatus>& exit_status) {
    std::string detail = decoder_said;
    if (detail.empty() && pass_end.read_failure) detail = "reading its output failed: " + *pass_end.read_failure;
    if (detail.empty() && exit_status) detail = "ffmpeg ended with " + exit_status->describe();
    if (detail.empty()) detail = "ffmpeg ended without a word";
    return "The clip gave no pictures: " + detail;
  }

  PassEnd play_pass(core::Subprocess& decoder, std::uint32_t pass) {
    core::UniqueFd output = decoder.take_stdout();
    std::vector<std::uint8_t> read_buffer(read_size);
    core::JpegCutter cutter;
    pass_ = PassState{};
    pass_.rate_mark = Clock::now();
    while (task_.is_streaming->load()) {
      auto count = core::read_some(output.get(), read_buffer);
      if (!count) {
        standing_.print_err_if_newest(fmt::format("Failed to read from ffmpeg stdout: {}", count.error().message()));
        return {false, count.error().message()};
      }
      if (*count == 0) return {true, std::nullopt};
      cutter.append(std::span(read_buffer.data(), *count));
      while (auto image = cutter.next_image()) {
        auto started = Clock::now();
        std::vector<std::uint8_t> data(image->begin(), image->end());
        cutter.drop_image();
        handle_frame(std::move(data), pass, started);
      }
    }
    return {false, std::nullopt};
  }

  void handle_frame(std::vector<std::uint8_t> data, std::uint32_t pass, Clock::time_point started) {
    // A run that a newer start has replaced hands out nothing more.
    if (standing_.superseded()) return;
    double timestamp = static_cast<double>(pass_.frame_index) / task_.fps;

    VideoFrame frame{data, timestamp, task_.width, task_.height};
    // Handed on as it comes: the decoder's "-re" already gives each picture
    // at its time in the clip, and the camera's writer shows the newest one
    // at each of its ticks, so a faster clip loses pictures, never its pace.
    // The loop goes on without a camera; every failure of the hand-off is dropped.
    (void)virtual_camera::queue_frame_for_virtual_camera(std::move(data));

    FrameBatch batch;
    batch.frames.push_back(std::move(frame));
    batch.sequence_id = pass_.batch_counter;
    batch.total_frames = 1;
    // Never waits for the page: the clip keeps its pace at the virtual camera
    // whether anybody fetches or not.
    Offer offer = offer_frame_batch(batch, [this] { return !standing_.superseded(); });
    if (offer == Offer::unwanted) return;
    bool dropped = offer == Offer::queued_dropping_oldest;
    ++pass_.batch_counter;

    ++pass_.frame_index;
    ++pass_.rate_counter;
    auto handling = Clock::now() - started;

    task_.performance_metrics->write([&](PerformanceMetrics& metrics) {
      metrics.frames_processed = pass_.rate_counter;
      metrics.average_encode_time = std::chrono::duration<double, std::milli>(handling).count();
      // Each batch leaves as soon as it is made, so nothing is ever pending.
      metrics.buffer_size = 0;
      metrics.memory_usage = 0;
    });
    standing_.write_status_if_newest([&](StreamStatus& status) {
      if (dropped) ++status.frames_dropped;
      status.current_time = timestamp;
      status.current_loop = pass;
      status.buffer_health = 1.0f;
      auto now = Clock::now();
      if (now - pass_.rate_mark >= 1s) {
        status.actual_fps =
            static_cast<double>(pass_.rate_counter) / std::chrono::duration<double>(now - pass_.rate_mark).count();
        pass_.rate_mark = now;
        pass_.rate_counter = 0;
      }
    });
  }

  struct PassState {
    std::uint64_t frame_index = 0;
    std::uint64_t rate_counter = 0;
    std::uint64_t batch_counter = 0;
    Clock::time_point rate_mark;
  };

  StreamTask task_;
  RunStanding standing_;
  PassState pass_;
};

}  // namespace

void DecoderHold::hold(core::Subprocess& decoder) {
  std::lock_guard lock(mutex_);
  decoder_ = &decoder;
  if (stopped_) decoder.kill();
}

void DecoderHold::release() {
  std::lock_guard lock(mutex_);
  decoder_ = nullptr;
}

void DecoderHold::stop() {
  std::lock_guard lock(mutex_);
  stopped_ = true;
  // Its output ends, so the task's read returns and the task reaps it.
  if (decoder_) decoder_->kill();
}

void VideoProcessor::spawn_streaming_task(StreamTask task) {
  // Counted before the thread starts, so a waiter never sees a gap.
  running_tasks.fetch_add(1);
  core::spawn([task = std::move(task)]() mutable {
    struct Leave {
      ~Leave() { running_tasks.fetch_sub(1); }
    } leave;
    process_video_frames(std::move(task));
  });
}

void VideoProcessor::process_video_frames(StreamTask task) {
  auto is_streaming = task.is_streaming;
  RunStanding standing(task);
  try {
    Run(std::move(task)).play();
  } catch (const std::exception& e) {
    // Out of memory or threads: end the run so that a later start can play again.
    standing.print_err_if_newest(fmt::format("Video streaming failed: {}", e.what()));
    is_streaming->store(false);
  }
}

std::size_t running_stream_tasks() { return running_tasks.load(); }

}  // namespace video_processor
