// Camera capture figures: the reader task's latency and CPU use at 30 frames
// a second, the preview-frame command through the dispatcher, and the
// read-back of a 10 MB recording.
//
// The reader benchmark runs a stand-in capture child ("ffmpeg" = cat, first
// on the search path) fed with real 640x480 MJPEG frames from the ffmpeg
// program, so the measured path is the real one: child's output pipe, frame
// cutting, hand-over to the virtual camera, Base64, the preview slot.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include <benchmark/benchmark.h>

#include "camera_capture/camera_capture.hpp"
#include "camera_capture/testing.hpp"
#include "command_call/command_call.hpp"
#include "core/base64.hpp"
#include "core/jpeg_cutter.hpp"
#include "core/process_setup.hpp"
#include "core/subprocess.hpp"
#include "lib/dispatch.hpp"
#include "media/media.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

[[gnu::constructor]] void prepare() { core::prepare_process(); }

fs::path scratch() {
  static const fs::path dir = [] {
    auto d = fs::temp_directory_path() / ("bench-capture-" + std::to_string(::getpid()));
    fs::create_directories(d / "bin");
    return d;
  }();
  return dir;
}

// Thirty real preview frames, made once by the ffmpeg program.
const std::vector<std::vector<std::uint8_t>>& sample_frames() {
  static const auto frames = [] {
    std::vector<std::vector<std::uint8_t>> out;
    // The search path may already start with the stand-in.
    fs::path stream = scratch() / "frames.mjpeg";
    if (!test_support::make_clip(stream, {.size = "640x480",
                                          .options = {"-c:v", "mjpeg", "-q:v", "5", "-f", "mjpeg"},
                                          .program = "/usr/bin/ffmpeg"}))
      return out;
    core::JpegCutter cutter;
    const auto bytes = test_support::read_whole_file<std::vector<std::uint8_t>>(stream);
    cutter.append(bytes);
    while (auto frame = cutter.next_image()) {
      out.emplace_back(frame->begin(), frame->end());
      cutter.drop_image();
    }
    return out;
  }();
  return frames;
}

double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Whether the preview slot holds `text`, looking only at its length and
// tail so the lock is held for as short a time as possible (the reader task
// drops a frame when it finds the lock taken).
bool preview_is(const std::string& text) {
  auto capture = camera_capture::CAPTURE_STATE().lock();
  const auto& frame = capture->latest_frame;
  return frame && frame->size() == text.size() &&
         std::equal(text.end() - std::min<std::size_t>(64, text.size()), text.end(),
                    frame->end() - std::min<std::size_t>(64, text.size()));
}

void BM_ReaderAtThirtyFramesPerSecond(benchmark::State& state) {
  const auto& frames = sample_frames();
  if (frames.empty()) {
    state.SkipWithError("could not make sample frames with /usr/bin/ffmpeg");
    return;
  }
  std::ofstream(scratch() / "bin" / "ffmpeg") << "#!/bin/sh\nexec cat\n";
  fs::permissions(scratch() / "bin" / "ffmpeg", fs::perms::owner_all);
  const std::string saved_path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
  ::setenv("PATH", ((scratch() / "bin").string() + ":" + saved_path).c_str(), 1);

  std::vector<std::string> texts;
  for (const auto& f : frames) texts.push_back(core::base64_encode(f));

  for (auto _ : state) {
    if (!camera_capture::start_camera_preview(core::AppHandle{}, std::nullopt)) {
      state.SkipWithError("could not start the stand-in child");
      break;
    }
    int input = -1;
    {
      auto capture = camera_capture::CAPTURE_STATE().lock();
      input = capture->ffmpeg_stdin.get();
    }

    // Latency: from writing a frame into the child until it is the preview.
    std::vector<double> latencies;
    int dropped = 0;
    for (int i = 0; i < 90; ++i) {
      const auto& frame = frames[static_cast<std::size_t>(i) % frames.size()];
      const auto& text = texts[static_cast<std::size_t>(i) % texts.size()];
      auto sent = Clock::now();
      (void)core::write_all(input, frame);
      bool arrived = false;
      while (Clock::now() - sent < 33ms) {
        if (preview_is(text)) {
          arrived = true;
          break;
        }
        std::this_thread::sleep_for(100us);
      }
      if (arrived) latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
      else ++dropped;
      std::this_thread::sleep_until(sent + 33333us);
    }

    // CPU: ten seconds at 30 frames a second, nobody polling. The child's
    // time is not counted (it is another process); this thread's is taken off.
    const double process_before = cpu_seconds(RUSAGE_SELF);
    const double thread_before = cpu_seconds(RUSAGE_THREAD);
    const auto start = Clock::now();
    const int cpu_frames = 300;
    for (int i = 0; i < cpu_frames; ++i) {
      (void)core::write_all(input, frames[static_cast<std::size_t>(i) % frames.size()]);
      std::this_thread::sleep_until(start + i * 33333us + 33333us);
    }
    std::this_thread::sleep_for(50ms);
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double reader_cpu =
        (cpu_seconds(RUSAGE_SELF) - process_before) - (cpu_seconds(RUSAGE_THREAD) - thread_before);

    camera_capture::stop_camera_preview();

    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
      state.counters["latency_median_us"] = latencies[latencies.size() / 2];
      state.counters["latency_p99_us"] = latencies[latencies.size() * 99 / 100];
      state.counters["latency_max_us"] = latencies.back();
    }
    state.counters["frames_not_seen_by_poller"] = dropped;
    state.counters["reader_cpu_percent_of_core"] = 100.0 * reader_cpu / wall;
    std::size_t total = 0;
    for (const auto& f : frames) total += f.size();
    state.counters["frame_bytes_avg"] = static_cast<double>(total) / static_cast<double>(frames.size());
  }
  ::setenv("PATH", saved_path.c_str(), 1);
}

using command_call::call;

void BM_GetCameraPreviewFrameThroughDispatch(benchmark::State& state) {
  const auto& frames = sample_frames();
  {
    auto capture = camera_capture::CAPTURE_STATE().lock();
    capture->latest_frame = frames.empty() ? std::string(60000, 'A') : core::base64_encode(frames.front());
  }
  for (auto _ : state) {
    auto reply = call("get_camera_preview_frame", "{}");
    if (!reply.ok) state.SkipWithError("no frame");
    benchmark::DoNotOptimize(reply);
  }
}

fs::path ten_megabyte_file() {
  static const fs::path path = [] {
    auto p = scratch() / "recording.webm";
    std::vector<char> bytes(10 * 1000 * 1000);
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<char>(random());
    std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Read back as the recording this run made.
    camera_capture::remember_recording(p.string());
    return p;
  }();
  return path;
}

void BM_GetRecordedVideoBase64TenMegabytes(benchmark::State& state) {
  const auto path = ten_megabyte_file();
  for (auto _ : state) {
    auto text = camera_capture::get_recorded_video_base64(path.string());
    if (!text) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(text);
  }
}

void BM_GetRecordedVideoBase64TenMegabytesThroughDispatch(benchmark::State& state) {
  const std::string arguments = "{\"path\": \"" + ten_megabyte_file().string() + "\"}";
  for (auto _ : state) {
    auto reply = call("get_recorded_video_base64", arguments);
    if (!reply.ok) state.SkipWithError("read failed");
    benchmark::DoNotOptimize(reply);
  }
}

BENCHMARK(BM_ReaderAtThirtyFramesPerSecond)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetCameraPreviewFrameThroughDispatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GetRecordedVideoBase64TenMegabytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetRecordedVideoBase64TenMegabytesThroughDispatch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove_all(scratch(), ignored);
  return 0;
}
