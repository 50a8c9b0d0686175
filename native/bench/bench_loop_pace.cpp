// The loop's pace at the virtual camera: for a 10 s 1080p30 H.264 clip and a
// variable-rate clip, and for the table of rates (camera on and off, with the
// longest wait for a new picture at each restart and the CPU of the ffmpeg
// children), three passes each into the fake V4L2 layer's FIFO node
// through the real ffmpeg, at the machine's present load and with 8 busy
// processes beside it. Per pass: seconds at the device against the clip's
// length, and distinct pictures a second at the device (each frame
// checksummed). Prints figures, asserts nothing; the bench re-runs itself with
// the layer preloaded.

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/process_setup.hpp"
#include "core/subprocess.hpp"
#include "fake_layer_bench.hpp"
#include "fake_v4l2/fake_v4l2_client.hpp"
#include "media/media.hpp"
#include "video_processor/video_processor.hpp"
#include "virtual_camera/virtual_camera.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr int passes = 3;

using fake_layer_bench::folder;
using fake_layer_bench::loopback_device;

const std::vector<std::string> h264 = {"-c:v", "libx264", "-pix_fmt", "yuv420p"};

std::string clip(int which) {
  if (which == 0) {
    std::string path = folder() / "ten_seconds_1080p30.mp4";
    if (!fs::exists(path))
      (void)test_support::make_clip(path, {.size = "1920x1080", .duration = "10", .options = h264});
    return path;
  }
  std::string path = folder() / "variable_rate.mp4";
  if (!fs::exists(path))
    (void)test_support::make_clip(path, {.duration = "4",
                                         .options = {"-vf", "select='lt(t\\,2)+not(mod(n\\,3))'", "-vsync", "vfr",
                                                     "-c:v", "libx264", "-pix_fmt", "yuv420p"}});
  return path;
}

double load_average() {
  std::ifstream in("/proc/loadavg");
  double one = 0;
  in >> one;
  return one;
}

// Busy processes beside the bench, each ending by itself after two minutes at
// the latest. Each is one shell with no child of its own, so killing it ends the
// loop (under `timeout`, the kill reached only `timeout` and left the loop spinning).
class BusyLoops {
public:
  explicit BusyLoops(int count) {
    for (int i = 0; i < count; ++i) {
      auto child = core::Subprocess::spawn("bash", {"-c", "while ((SECONDS < 120)); do :; done"},
                                           {core::Stdio::null, core::Stdio::null, core::Stdio::null});
      if (child) children_.push_back(std::move(*child));
    }
  }
  ~BusyLoops() {
    for (auto& child : children_) {
      child.kill();
      (void)child.wait();
    }
  }

private:
  std::vector<core::Subprocess> children_;
};

struct PassFigures {
  double seconds = 0;
  std::size_t distinct = 0;
};

// A pass begins where the clip's first picture comes back after another one.
std::vector<PassFigures> passes_at_device(const std::vector<fake_v4l2::ShownFrame>& shown, double frame_period) {
  std::vector<PassFigures> figures;
  if (shown.empty()) return figures;
  const std::uint64_t first = shown.front().checksum;
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 1; i < shown.size(); ++i)
    if (shown[i].checksum == first && shown[i - 1].checksum != first) starts.push_back(i);
  for (std::size_t p = 0; p < starts.size(); ++p) {
    std::size_t end = p + 1 < starts.size() ? starts[p + 1] : shown.size();
    std::set<std::uint64_t> distinct;
    Clock::time_point last_new = shown[starts[p]].arrived;
    for (std::size_t i = starts[p]; i < end; ++i)
      if (distinct.insert(shown[i].checksum).second) last_new = shown[i].arrived;
    auto pass_end =
        p + 1 < starts.size()
            ? shown[end].arrived
            : last_new + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(frame_period));
    figures.push_back({std::chrono::duration<double>(pass_end - shown[starts[p]].arrived).count(), distinct.size()});
  }
  return figures;
}

void BM_LoopPaceAtTheDevice(benchmark::State& state) {
  const std::string path = clip(static_cast<int>(state.range(0)));
  BusyLoops busy(static_cast<int>(state.range(1)));
  auto info = video_processor::load_video_file(path);
  if (!info) {
    state.SkipWithError("the clip did not load");
    return;
  }
  for (auto _ : state) {
    auto device = loopback_device();
    if (!virtual_camera::start_virtual_camera(std::nullopt).ok()) {
      state.SkipWithError("no virtual camera");
      return;
    }
    video_processor::set_video_loop_settings(passes, true);
    (void)video_processor::start_video_stream();
    while (video_processor::running_stream_tasks() > 0) {
      (void)video_processor::get_video_frame_batch();
      std::this_thread::sleep_for(10ms);
    }
    std::this_thread::sleep_for(1s);  // the last pictures through the loopback child
    (void)virtual_camera::stop_virtual_camera();
    auto figures = passes_at_device(device->shown(), 1.0 / 30.0);
    for (std::size_t p = 0; p < figures.size() && p < passes; ++p) {
      std::string n = std::to_string(p + 1);
      state.counters["pass" + n + "_s"] = figures[p].seconds;
      state.counters["pass" + n + "_distinct_per_s"] = static_cast<double>(figures[p].distinct) / figures[p].seconds;
      state.counters["pass" + n + "_distinct"] = static_cast<double>(figures[p].distinct);
    }
    state.counters["passes_seen"] = static_cast<double>(figures.size());
    state.counters["clip_s"] = info->duration;
    state.counters["load_avg_1min"] = load_average();
  }
}
// Arguments: clip (0: 10 s 1080p30, 1: variable rate), busy processes.
BENCHMARK(BM_LoopPaceAtTheDevice)
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 8})
    ->Args({1, 8})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The pace table: clips at 24 to 120 frames a second and a join whose rate
// changes inside it (1 s each at 5, 60 and 5), camera on and off.
std::string table_clip(int rate) {
  if (rate > 0) {
    std::string path = folder() / ("four_seconds_" + std::to_string(rate) + ".mp4");
    if (!fs::exists(path))
      (void)test_support::make_clip(
          path, {.size = "640x360", .rate = std::to_string(rate), .duration = "4", .options = h264});
    return path;
  }
  std::string joined = folder() / "joined_5_60_5.mp4";
  if (fs::exists(joined)) return joined;
  std::string list = folder() / "joined_parts.txt";
  std::ofstream parts(list);
  for (auto [name, part_rate] : {std::pair{"part_a.mp4", "5"}, {"part_b.mp4", "60"}, {"part_c.mp4", "5"}}) {
    std::string part = folder() / name;
    (void)test_support::make_clip(
        part,
        {.size = "640x360", .rate = part_rate, .options = {"-c:v", "libx264", "-pix_fmt", "yuv420p", "-bf", "0"}});
    parts << "file '" << part << "'\n";
  }
  parts.close();
  (void)test_support::run_ffmpeg({"-f", "concat", "-safe", "0", "-i", list, "-c", "copy", joined});
  return joined;
}

double children_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The longest time without a new picture at the device around each pass end.
double longest_restart_gap(const std::vector<fake_v4l2::ShownFrame>& shown,
                           const std::vector<Clock::time_point>& ends) {
  std::vector<Clock::time_point> changes;
  for (std::size_t i = 1; i < shown.size(); ++i)
    if (shown[i].checksum != shown[i - 1].checksum) changes.push_back(shown[i].arrived);
  double longest = 0;
  for (std::size_t p = 0; p + 1 < ends.size(); ++p) {
    auto after = std::ranges::upper_bound(changes, ends[p]);
    if (after == changes.begin() || after == changes.end()) continue;
    longest = std::max(longest, std::chrono::duration<double>(*after - *(after - 1)).count());
  }
  return longest;
}

void BM_LoopPaceTable(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const bool camera = state.range(1) != 0;
  auto info = video_processor::load_video_file(table_clip(rate));
  if (!info) {
    state.SkipWithError("the clip did not load");
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<fake_v4l2::FrameReader> device;
    if (camera) {
      device = loopback_device();
      if (!virtual_camera::start_virtual_camera(std::nullopt).ok()) {
        state.SkipWithError("no virtual camera");
        return;
      }
    }
    const double cpu_before = children_cpu_seconds();
    video_processor::set_video_loop_settings(passes, true);
    const auto started = Clock::now();
    (void)video_processor::start_video_stream();
    std::vector<Clock::time_point> ends;
    while (video_processor::running_stream_tasks() > 0) {
      while (ends.size() < video_processor::get_video_stream_status().current_loop) ends.push_back(Clock::now());
      (void)video_processor::get_video_frame_batch();
      std::this_thread::sleep_for(2ms);
    }
    // The last pass may end between two looks.
    while (ends.size() < video_processor::get_video_stream_status().current_loop) ends.push_back(Clock::now());
    if (camera) {
      std::this_thread::sleep_for(1s);  // the last pictures through the loopback child
      (void)virtual_camera::stop_virtual_camera();
    }
    const double cpu = children_cpu_seconds() - cpu_before;
    auto begin = started;
    for (std::size_t p = 0; p < ends.size(); ++p) {
      state.counters["pass" + std::to_string(p + 1) + "_s"] = std::chrono::duration<double>(ends[p] - begin).count();
      begin = ends[p];
    }
    if (camera && ends.size() >= 2) {
      auto shown = device->shown();
      // The second pass, past its decoder's start.
      std::set<std::uint64_t> distinct;
      auto from = ends[0] + 500ms;
      for (const auto& frame : shown)
        if (frame.arrived >= from && frame.arrived < ends[1]) distinct.insert(frame.checksum);
      state.counters["pass2_distinct_per_s"] =
          static_cast<double>(distinct.size()) / std::chrono::duration<double>(ends[1] - from).count();
      state.counters["restart_gap_s"] = longest_restart_gap(shown, ends);
    }
    state.counters["children_cpu_s"] = cpu;
    state.counters["clip_s"] = info->duration;
    state.counters["load_avg_1min"] = load_average();
  }
}
// Arguments: the clip's rate (0: the 5/60/5 join), camera on (1) or off (0).
BENCHMARK(BM_LoopPaceTable)
    ->ArgsProduct({{24, 25, 30, 50, 60, 120, 0}, {1, 0}})
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return fake_layer_bench::run(argc, argv); }
