// Argument reading, result writing, a round trip through dispatch and the
// cutting of an MJPEG stream into images.
#include <malloc.h>

#include <fstream>
#include <future>
#include <random>
#include <string>
#include <string_view>

#include <benchmark/benchmark.h>

#include "core/jpeg_cutter.hpp"
#include "core/json_args.hpp"
#include "core/json_writer.hpp"
#include "lib/command.hpp"
#include "proc_status/proc_status.hpp"

namespace {

std::string bytes_argument_json(std::size_t count) {
  std::mt19937 random(1);
  core::JsonWriter w;
  std::vector<std::uint8_t> data(count);
  for (auto& b : data) b = static_cast<std::uint8_t>(random());
  w.begin_object();
  w.key("fileData");
  w.bytes(data);
  w.end_object();
  return std::move(w).text();
}

// The process's peak resident memory from now on: the kernel's high-water
// mark is reset to the current size.
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

long resident_bytes(std::string_view field) { return static_cast<long>(test_support::status_kib(field)) * 1024; }

// A 10 MiB file as the page sends it to "stream_upload_and_load_video", read
// on the calling thread; the peak memory beyond the body is compared with the
// bytes read. With range(0) 1 the memory freed before each round goes back to
// the system, so the bytes land on pages never touched before, as for the
// first upload of a run.
void BM_ReadTenMebibyteBytesArgument(benchmark::State& state) {
  const bool fresh_memory = state.range(0) == 1;
  constexpr std::size_t size = 10'485'760;
  const std::string text = bytes_argument_json(size);
  long peak_extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    auto payload = core::args::Payload::json(std::move(copy));
    if (fresh_memory) ::malloc_trim(0);
    reset_peak_memory();
    long before = resident_bytes("VmRSS");
    state.ResumeTiming();

    core::args::ArgumentReader reader("stream_upload_and_load_video", payload);
    std::vector<std::uint8_t> data;
    if (auto read = reader.read("fileData", data); !read) state.SkipWithError(read.error().message().c_str());
    benchmark::DoNotOptimize(data.data());

    state.PauseTiming();
    peak_extra = std::max(peak_extra, resident_bytes("VmHWM") - before);
    if (data.size() != size) state.SkipWithError("wrong byte count");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["json_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_extra_x_bytes"] = static_cast<double>(peak_extra) / static_cast<double>(size);
}
BENCHMARK(BM_ReadTenMebibyteBytesArgument)
    ->ArgName("fresh_memory")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

// A body of range(0) keys, the one read given last: the time per key stays
// the same however many there are.
void BM_ReadArgumentAfterManyKeys(benchmark::State& state) {
  const auto keys = static_cast<std::size_t>(state.range(0));
  std::string text = "{";
  for (std::size_t i = 0; i < keys; ++i) text += "\"key" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  text += R"("name":"Ada"})";
  auto payload = core::args::Payload::json(std::move(text));
  for (auto _ : state) {
    core::args::ArgumentReader reader("greet", payload);
    std::string name;
    if (auto read = reader.read("name", name); !read) state.SkipWithError(read.error().message().c_str());
    benchmark::DoNotOptimize(name.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * keys));
  state.counters["body_MB"] = static_cast<double>(payload.json_text().size()) / 1e6;
}
BENCHMARK(BM_ReadArgumentAfterManyKeys)->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_WriteFrameBatchSizedReply(benchmark::State& state) {
  std::vector<std::uint8_t> frame(40'000);
  std::mt19937 random(2);
  for (auto& b : frame) b = static_cast<std::uint8_t>(random());
  for (auto _ : state) {
    core::JsonWriter w;
    w.begin_object();
    w.key("frames");
    w.begin_array();
    w.begin_object();
    w.field("data", frame);
    w.field("timestamp", 1.5);
    w.field("width", std::uint32_t{1920});
    w.field("height", std::uint32_t{1080});
    w.end_object();
    w.end_array();
    w.field("sequence_id", std::uint64_t{7});
    w.field("total_frames", std::uint64_t{1});
    w.end_object();
    benchmark::DoNotOptimize(w.text().data());
  }
}
BENCHMARK(BM_WriteFrameBatchSizedReply)->Unit(benchmark::kMicrosecond);

void no_op() {}

void BM_DispatchRoundTripOfATaskCommand(benchmark::State& state) {
  static const auto* commands = new std::vector<lib::Command>{lib::task_command("no_op", &no_op)};
  static const auto* index = new lib::CommandIndex(*commands);
  for (auto _ : state) {
    std::promise<void> answered;
    auto future = answered.get_future();
    lib::dispatch_in(*index, "no_op", core::args::Payload::json("{}"), {},
                     [&](bool, std::string) { answered.set_value(); });
    future.wait();
  }
}
BENCHMARK(BM_DispatchRoundTripOfATaskCommand)
    ->Unit(benchmark::kMicrosecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// A JPEG-like stream of 64 images of range(0) bytes, whose inner FF bytes are
// followed by 00 as in entropy-coded data, cut from reads of range(1) bytes
// (the camera reader reads 8 KiB, the file streamer 32 KiB).
void BM_CutJpegStream(benchmark::State& state) {
  constexpr std::size_t images = 64;
  const auto image_size = static_cast<std::size_t>(state.range(0));
  const auto read = static_cast<std::size_t>(state.range(1));
  std::mt19937 random(7);
  std::vector<std::uint8_t> stream;
  for (std::size_t n = 0; n < images; ++n) {
    stream.insert(stream.end(), {0xFF, 0xD8});
    for (std::size_t i = 4; i < image_size; ++i) {
      auto b = static_cast<std::uint8_t>(random());
      stream.push_back(b);
      if (b == 0xFF && ++i < image_size) stream.push_back(0x00);
    }
    stream.insert(stream.end(), {0xFF, 0xD9});
  }
  for (auto _ : state) {
    core::JpegCutter cutter;
    std::size_t found = 0;
    for (std::size_t at = 0; at < stream.size(); at += read) {
      cutter.append(std::span(stream.data() + at, std::min(read, stream.size() - at)));
      while (auto image = cutter.next_image()) {
        benchmark::DoNotOptimize(image->data());
        ++found;
        cutter.drop_image();
      }
    }
    if (found != images) state.SkipWithError("wrong image count");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_CutJpegStream)->Args({2000, 8192})->Args({20000, 8192})->Args({20000, 32768})->Args({200000, 32768});

}  // namespace

BENCHMARK_MAIN();
