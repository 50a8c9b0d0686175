// Virtual camera figures: the steady rate the device receives, the newest
// frame winning a burst, and what the writer thread costs.
// The device is the fake V4L2 layer's FIFO node with the real ffmpeg writing
// into it; the bench re-runs itself with the layer preloaded.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include <benchmark/benchmark.h>

#include "core/fd.hpp"
#include "core/process_setup.hpp"
#include "core/subprocess.hpp"
#include "fake_layer_bench.hpp"
#include "fake_v4l2/fake_v4l2_client.hpp"
#include "media/media.hpp"
#include "virtual_camera/testing.hpp"
#include "virtual_camera/virtual_camera.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

using fake_layer_bench::folder;
using fake_layer_bench::loopback_device;

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
  auto deadline = Clock::now() + timeout;
  while (!condition()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

std::vector<std::uint8_t> jpeg(const std::string& source, const std::string& name) {
  auto made = test_support::make_jpeg(folder() / name, source);
  return made ? *made : std::vector<std::uint8_t>{};
}

// A loopback node on a fresh FIFO, with a reader draining it.

bool has_children() {
  for (const auto& entry : fs::directory_iterator("/proc")) {
    std::ifstream status(entry.path() / "status");
    std::string line;
    while (std::getline(status, line)) {
      if (line.rfind("PPid:", 0) == 0) {
        if (std::stoi(line.substr(5)) == ::getpid()) return true;
        break;
      }
    }
  }
  return false;
}

void stop_camera() {
  (void)virtual_camera::stop_virtual_camera();
  wait_until([] { return !has_children(); }, 10s);
}

// One frame sent, then nothing: the writer repeats it every tick.
void BM_SteadyOutput(benchmark::State& state) {
  auto frame = jpeg("color=red:s=320x240", "red.jpg");
  for (auto _ : state) {
    auto reader = loopback_device();
    (void)virtual_camera::start_virtual_camera(std::nullopt);
    (void)virtual_camera::queue_frame_for_virtual_camera(frame);
    if (!wait_until([&] { return reader->frames() >= 30; }, 15s)) {
      state.SkipWithError("no frames reached the device");
      stop_camera();
      return;
    }
    auto from = reader->frames();
    auto written_from = virtual_camera::get_virtual_camera_status().frame_count;
    auto start = Clock::now();
    std::this_thread::sleep_for(10s);
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    auto written = virtual_camera::get_virtual_camera_status().frame_count - written_from;
    auto shown = reader->shown();
    stop_camera();

    double max_gap_ms = 0;
    int long_gaps = 0;
    for (std::size_t i = from; i < shown.size(); ++i) {
      double gap = std::chrono::duration<double, std::milli>(shown[i].arrived - shown[i - 1].arrived).count();
      max_gap_ms = std::max(max_gap_ms, gap);
      if (gap > 66.0) ++long_gaps;
    }
    state.counters["device_fps"] = static_cast<double>(shown.size() - from) / seconds;
    state.counters["writer_fps"] = static_cast<double>(written) / seconds;
    state.counters["max_gap_ms"] = max_gap_ms;
    state.counters["gaps_over_2_periods"] = long_gaps;
  }
}
BENCHMARK(BM_SteadyOutput)->Iterations(1)->Unit(benchmark::kSecond);

// The writer's tick loop at 30 fps writing into a pipe the bench reads.
class PipeLoop {
public:
  explicit PipeLoop(std::function<void()> on_written) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    read_end.reset(fds[0]);
    write_end_.reset(fds[1]);
    auto [sender, receiver] = core::make_channel<virtual_camera::Frame>();
    sender_.emplace(std::move(sender));
    loop_ = std::thread([this, receiver = std::move(receiver), on_written = std::move(on_written)]() mutable {
      (void)virtual_camera::run_frame_loop(receiver, write_end_.get(), virtual_camera::tick_period(30),
                                           [&](std::uint64_t) { on_written(); });
      write_end_.reset();
    });
  }
  ~PipeLoop() { stop(); }

  // Ends the channel and waits for the loop, which then closes its write end.
  void stop() {
    sender_.reset();
    if (loop_.joinable()) loop_.join();
  }

  void send(virtual_camera::Frame frame) { (void)sender_->send(std::move(frame)); }

  core::UniqueFd read_end;

private:
  core::UniqueFd write_end_;
  std::optional<core::Sender<virtual_camera::Frame>> sender_;
  std::thread loop_;
};

// The tick alone, into a pipe drained as fast as it can be: what the writer
// does when the child keeps up.
void BM_TickSteadiness(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<Clock::time_point> writes;
    {
      PipeLoop loop([&] { writes.push_back(Clock::now()); });
      std::thread drain([&] {
        std::vector<std::uint8_t> buffer(1 << 16);
        for (;;) {
          auto n = core::read_some(loop.read_end.get(), buffer);
          if (!n || *n == 0) return;
        }
      });
      loop.send(virtual_camera::Frame(80 * 1024, 1));
      std::this_thread::sleep_for(10s);
      loop.stop();
      drain.join();
    }
    double max_gap_ms = 0;
    for (std::size_t i = 1; i < writes.size(); ++i)
      max_gap_ms = std::max(max_gap_ms, std::chrono::duration<double, std::milli>(writes[i] - writes[i - 1]).count());
    double seconds = std::chrono::duration<double>(writes.back() - writes.front()).count();
    state.counters["writes_per_second"] = static_cast<double>(writes.size() - 1) / seconds;
    state.counters["max_gap_ms"] = max_gap_ms;
  }
}
BENCHMARK(BM_TickSteadiness)->Iterations(1)->Unit(benchmark::kSecond);

// 25 frames arriving within one period: only the newest is written.
void BM_BurstWithinOnePeriod(benchmark::State& state) {
  constexpr std::size_t frame_size = 100 * 1024;  // about a 1080p JPEG
  constexpr int bursts = 30;
  for (auto _ : state) {
    PipeLoop loop([] {});
    std::vector<std::uint8_t> frame(frame_size);
    auto next_written = [&] {
      std::size_t have = 0;
      while (have < frame_size) {
        auto n = core::read_some(loop.read_end.get(), std::span(frame).subspan(have));
        if (!n || *n == 0) return -1;
        have += *n;
      }
      return static_cast<int>(frame[0]);
    };

    loop.send(virtual_camera::Frame(frame_size, 255));
    int burst_frames_written = 0, newest_won = 0, early_writes = 0;
    for (int burst = 0; burst < bursts; ++burst) {
      next_written();  // a tick has just written: the burst lands inside one period
      auto burst_start = Clock::now();
      for (std::uint8_t id = 0; id < 25; ++id) loop.send(virtual_camera::Frame(frame_size, id));
      int first = next_written();
      if (first == 24) ++newest_won;
      if (first >= 0 && first < 25) ++burst_frames_written;
      if (Clock::now() - burst_start < 20ms) ++early_writes;  // a second write inside the same period
      // The older frames of the burst never appear later either.
      int repeat = next_written();
      if (repeat >= 0 && repeat < 24) ++burst_frames_written;
    }
    loop.read_end.reset();  // the loop's next write fails and it ends
    state.counters["written_per_burst"] = static_cast<double>(burst_frames_written) / bursts;
    state.counters["newest_won"] = static_cast<double>(newest_won) / bursts;
    state.counters["early_writes"] = early_writes;
  }
}
BENCHMARK(BM_BurstWithinOnePeriod)->Iterations(1)->Unit(benchmark::kMillisecond);

// CPU time of this process's threads carrying `name`, in nanoseconds.
std::uint64_t thread_cpu_ns(const std::string& name) {
  std::uint64_t total = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(entry.path() / "comm");
    std::string thread_name;
    std::getline(comm, thread_name);
    if (thread_name != name) continue;
    std::ifstream schedstat(entry.path() / "schedstat");
    std::uint64_t on_cpu = 0;
    schedstat >> on_cpu;
    total += on_cpu;
  }
  return total;
}

// 1080p JPEG frames sent at 30 per second for 10 s.
void BM_WriterCpu(benchmark::State& state) {
  auto frame = jpeg("testsrc2=s=1920x1080", "testsrc_1080p.jpg");
  for (auto _ : state) {
    auto reader = loopback_device();
    (void)virtual_camera::start_virtual_camera(std::nullopt);
    (void)virtual_camera::queue_frame_for_virtual_camera(frame);
    if (!wait_until([&] { return reader->frames() >= 10 && thread_cpu_ns(virtual_camera::writer_thread_name); }, 15s)) {
      state.SkipWithError("no frames reached the device");
      stop_camera();
      return;
    }
    auto cpu_before = thread_cpu_ns(virtual_camera::writer_thread_name);
    auto start = Clock::now();
    auto tick = start;
    int sent = 0;
    while (Clock::now() - start < 10s) {
      (void)virtual_camera::queue_frame_for_virtual_camera(frame);  // a copy per send, as a producer makes
      ++sent;
      tick += 33ms;
      std::this_thread::sleep_until(tick);
    }
    auto cpu_after = thread_cpu_ns(virtual_camera::writer_thread_name);
    double wall_ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    stop_camera();
    state.counters["cpu_percent_of_one_core"] = 100.0 * static_cast<double>(cpu_after - cpu_before) / wall_ns;
    state.counters["frames_sent"] = sent;
    state.counters["jpeg_kib"] = static_cast<double>(frame.size()) / 1024.0;
  }
}
BENCHMARK(BM_WriterCpu)->Iterations(1)->Unit(benchmark::kSecond);

// Runs the bench again with the fake layer preloaded and a layout of its own.

}  // namespace

int main(int argc, char** argv) { return fake_layer_bench::run(argc, argv); }
