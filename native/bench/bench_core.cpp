// Argument reading, result writing, a round trip through dispatch and the
// cutting of an MJPEG stream into images.
#include <benchmark/benchmark.h>

#include <fstream>
#include <future>
#include <random>
#include <string>

#include "core/jpeg_cutter.hpp"
#include "core/json_args.hpp"
#include "core/json_writer.hpp"
#include "lib/command.hpp"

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

// Resident memory in bytes, from /proc.
long resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * 4096;
}


void BM_ReadTenMebibyteBytesArgument(benchmark::State& state) {
  const std::string text = bytes_argument_json(10'485'760);
  long peak_extra = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string copy = text;
    auto payload = core::args::Payload::json(std::move(copy));
    long before = resident_bytes();
    state.ResumeTiming();

    core::args::ArgumentReader reader("stream_upload_and_load_video", payload);
    std::vector<std::uint8_t> data;
    if (auto error = reader.read("fileData", data)) state.SkipWithError(error->c_str());
    benchmark::DoNotOptimize(data.data());

    state.PauseTiming();
    peak_extra = std::max(peak_extra, resident_bytes() - before);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["json_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["extra_memory_x_text"] = static_cast<double>(peak_extra) / static_cast<double>(text.size());
}
BENCHMARK(BM_ReadTenMebibyteBytesArgument)->Unit(benchmark::kMillisecond)->Iterations(5);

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
BENCHMARK(BM_DispatchRoundTripOfATaskCommand)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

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
