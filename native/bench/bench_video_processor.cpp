// The video processor's speed: a frame fetch through dispatch, and the
// streaming task's own CPU per frame and fetchable frame rate on a 1080p clip
// against the decoder alone.

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/subprocess.hpp"
#include "lib/dispatch.hpp"
#include "media/media.hpp"
#include "video_processor/testing.hpp"
#include "video_processor/video_processor.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Makes one private folder per process with mkdtemp, which fills in the XXXXXX of the pattern
// buffer in place; the static means every benchmark in the run shares that folder.
const fs::path& scratch() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "quorvelle-bench-XXXXXX").string();
    return fs::path(::mkdtemp(pattern.data()));
  }();
  return dir;
}

// Joins whole seconds and microseconds, so 2 s and 500000 µs give 2.5.
double seconds_of(timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; }

// User plus system time of every thread in this process, including the streaming task and the
// fetching thread; the ffmpeg children are not counted here.
double process_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
}

// CPU time of the calling thread alone, which is taken off the process total to leave the engine's
// share.
double thread_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// Each round queues one batch holding the same JPEG, made once, then waits until the dispatched
// command's reply arrives, so the time covers a whole round trip including the reply's JSON. The
// frame is labelled 1920x1080 while the JPEG itself is 640x360.
void BM_GetVideoFrameBatch(benchmark::State& state) {
  auto made = test_support::make_jpeg(scratch() / "frame.jpg", "testsrc2=size=640x360", {"-q:v", "5"});
  if (!made) {
    state.SkipWithError("ffmpeg could not make the JPEG");
    return;
  }
  const std::vector<std::uint8_t>& jpeg = *made;

  std::mutex mutex;
  std::condition_variable answered;
  for (auto _ : state) {
    {
      // The queue's lock is released at the end of this block, before the command is dispatched.
      auto queue = video_processor::FRAME_QUEUE().lock();
      video_processor::FrameBatch batch;
      batch.frames.push_back(video_processor::VideoFrame{jpeg, 1.0, 1920, 1080});
      batch.total_frames = 1;
      queue->push_back(std::move(batch));
    }
    // The flag is set under the mutex, so a reply that lands before the wait begins is not missed,
    // and spurious wakeups go back to waiting.
    bool done = false;
    std::size_t length = 0;
    lib::dispatch("get_video_frame_batch", core::args::Payload::json("{}"), lib::Caller{}, [&](bool, std::string json) {
      std::lock_guard lock(mutex);
      length = json.size();
      done = true;
      answered.notify_one();
    });
    std::unique_lock lock(mutex);
    answered.wait(lock, [&] { return done; });
    benchmark::DoNotOptimize(length);
  }
  state.counters["jpeg_bytes"] = static_cast<double>(jpeg.size());
}
BENCHMARK(BM_GetVideoFrameBatch)->Unit(benchmark::kMicrosecond);

// A 1080p 30 fps clip of 3 s, streamed once while a page-like loop fetches
// (10 ms after a batch, 33 ms when none was ready).
void BM_StreamingTask1080p(benchmark::State& state) {
  // 30 frames a second for 3 s.
  constexpr int frames_in_clip = 90;
  std::string clip = (scratch() / "clip1080.avi").string();
  if (!fs::exists(clip) && !test_support::make_clip(clip, {.size = "1920x1080", .duration = "3"})) {
    state.SkipWithError("ffmpeg could not make the clip");
    return;
  }
  if (!video_processor::load_video_file(clip).ok()) {
    state.SkipWithError("the clip did not load");
    return;
  }
  // One pass through the clip, so the task ends on its own.
  video_processor::set_video_loop_settings(1, true);

  for (auto _ : state) {
    // The decoder alone, with the same arguments, its output thrown away.
    auto decoder_started = Clock::now();
    (void)test_support::run_ffmpeg(
        {"-re", "-i", clip, "-vf", "scale=640:-1", "-c:v", "mjpeg", "-q:v", "5", "-f", "image2pipe", "-"});
    double decoder_seconds = std::chrono::duration<double>(Clock::now() - decoder_started).count();

    double cpu_before = process_cpu_seconds();
    double fetcher_before = thread_cpu_seconds();
    auto started = Clock::now();
    if (!video_processor::start_video_stream().ok()) {
      state.SkipWithError("the stream did not start");
      return;
    }
    int fetched = 0;
    Clock::time_point first_fetch, last_fetch;
    // Fetching goes on until the task has ended and 90 batches are in; the else branch below stops
    // early once no task runs and nothing is left.
    while (video_processor::running_stream_tasks() > 0 || fetched < frames_in_clip) {
      if (auto batch = video_processor::get_video_frame_batch()) {
        if (fetched == 0) first_fetch = Clock::now();
        last_fetch = Clock::now();
        ++fetched;
        std::this_thread::sleep_for(10ms);
      } else {
        if (video_processor::running_stream_tasks() == 0) break;
        std::this_thread::sleep_for(33ms);
      }
    }
    double wall = std::chrono::duration<double>(Clock::now() - started).count();
    double fetcher = thread_cpu_seconds() - fetcher_before;
    // The fetcher's own CPU is taken off, so this is the engine's CPU alone.
    double engine_cpu = process_cpu_seconds() - cpu_before - fetcher;

    state.counters["frames_fetched"] = fetched;
    // max(…, 1) keeps the division defined when nothing was fetched.
    state.counters["engine_cpu_us_per_frame"] = engine_cpu * 1e6 / std::max(fetched, 1);
    state.counters["engine_core_percent"] = engine_cpu / wall * 100.0;
    // Counts gaps, not fetches: 90 fetches spread over 2.9 s give 89 / 2.9 ≈ 30.7.
    state.counters["fetched_fps"] =
        fetched > 1 ? (fetched - 1) / std::chrono::duration<double>(last_fetch - first_fetch).count() : 0.0;
    state.counters["decoder_alone_fps"] = frames_in_clip / decoder_seconds;
    state.counters["average_encode_time_ms"] = video_processor::get_performance_metrics().average_encode_time;
  }
}
// The work runs on other threads, so wall-clock time is reported.
BENCHMARK(BM_StreamingTask1080p)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
