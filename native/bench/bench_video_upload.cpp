// Upload speed and memory through the command dispatcher.
//
//  - ChunkedUpload100MiB: a 100 MiB file in 1 MiB chunks of "upload_chunk_stream",
//    timed from handing the JSON text to dispatch until the reply; the resident
//    size after chunk 10 and after chunk 100 is reported (rss_10, rss_100).
//  - StreamUploadAndLoad10MiB against WriteAndProbe10MiB: a clip of about
//    10 MiB from JSON text to reply, and the same bytes written to a file and
//    probed directly, side by side.
//
// The progress lines of the uploads go to /dev/null; the report goes to stderr.

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <memory>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "core/fd.hpp"
#include "core/huge_pages.hpp"
#include "core/subprocess.hpp"
#include "core/temp_file.hpp"
#include "lib/dispatch.hpp"
#include "media/media.hpp"
#include "video_processor/video_processor.hpp"
#include "video_upload/testing.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t mebibyte = 1024 * 1024;

struct Reply {
  bool ok = false;
  std::string json;
};

Reply call(const std::string& command, std::string arguments) {
  std::promise<Reply> promise;
  auto answer = promise.get_future();
  lib::dispatch(command, core::args::Payload::json(std::move(arguments)), lib::Caller{},
                [&promise](bool ok, std::string json) {
                  promise.set_value(Reply{ok, std::move(json)});
                });
  return answer.get();
}

std::string json_bytes(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  out.reserve(bytes.size() * 4 + 2);
  out += '[';
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(bytes[i]);
  }
  out += ']';
  return out;
}

std::string field_text(const std::string& json, const std::string& key) {
  auto at = json.find("\"" + key + "\":\"");
  if (at == std::string::npos) return {};
  at += key.size() + 4;
  return json.substr(at, json.find('"', at) - at);
}

double resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

void drop_all_sessions() {
  (void)video_upload::get_upload_sessions().with_lock([](video_upload::UploadSessions::Map& map) -> core::Result<void> {
    map.clear();
    return core::ok();
  });
}

void ChunkedUpload100MiB(benchmark::State& state) {
  constexpr std::size_t chunks = 100;
  std::vector<std::uint8_t> chunk(mebibyte);
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<std::uint8_t>(i * 7 % 256);
  const std::string chunk_array = json_bytes(chunk);
  double rss_10 = 0, rss_100 = 0;

  for (auto _ : state) {
    Reply started = call("start_stream_upload", fmt::format(R"({{"filename":"big.mp4","fileSize":{},"chunkSize":{}}})",
                                                            chunks * mebibyte, mebibyte));
    const std::string id = field_text(started.json, "upload_id");
    double seconds = 0;
    for (std::size_t n = 0; n < chunks; ++n) {
      std::string text;
      text.reserve(chunk_array.size() + 256);
      fmt::format_to(std::back_inserter(text),
                     R"({{"request":{{"upload_id":"{}","chunk_index":{},"chunk_data":{},"is_final_chunk":{}}}}})", id,
                     n, chunk_array, n + 1 == chunks);
      auto begin = Clock::now();
      Reply reply = call("upload_chunk_stream", std::move(text));
      seconds += std::chrono::duration<double>(Clock::now() - begin).count();
      if (!reply.ok) {
        state.SkipWithError(reply.json.c_str());
        return;
      }
      if (n + 1 == 10) rss_10 = resident_bytes();
      if (n + 1 == 100) rss_100 = resident_bytes();
    }
    state.SetIterationTime(seconds);
    (void)call("cleanup_video_upload", R"({"uploadId":")" + id + R"("})");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * chunks * mebibyte));
  state.counters["rss_10_MB"] = rss_10 / 1e6;
  state.counters["rss_100_MB"] = rss_100 / 1e6;
  state.counters["rss_growth_MB"] = (rss_100 - rss_10) / 1e6;
}
BENCHMARK(ChunkedUpload100MiB)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A clip of about 10 MiB made once with ffmpeg's synthetic source.
const std::vector<std::uint8_t>& clip() {
  static const std::vector<std::uint8_t> bytes = [] {
    auto dir = core::temp_directory();
    std::string path = dir + "/quorvelle-bench-clip.mp4";
    std::vector<std::uint8_t> out;
    if (test_support::make_clip(path, {.size = "1280x720",
                                       .duration = "10",
                                       .options = {"-c:v", "mpeg4", "-b:v", "8600k", "-pix_fmt", "yuv420p"}}))
      out = test_support::read_whole_file<std::vector<std::uint8_t>>(path);
    std::filesystem::remove(path);
    return out;
  }();
  return bytes;
}

void StreamUploadAndLoad10MiB(benchmark::State& state) {
  if (clip().empty()) return state.SkipWithError("could not make the clip with ffmpeg");
  const std::string text = R"({"filename":"clip.mp4","fileData":)" + json_bytes(clip()) + "}";
  for (auto _ : state) {
    state.PauseTiming();
    // As the transports hand it over: the body with room for the reader's padding.
    std::string arguments;
    core::reserve_large(arguments, text.size() + 64);
    arguments.assign(text);
    state.ResumeTiming();
    // The previous round's file goes inside the timing, as the baseline's
    // does, and only after this round's text was made: otherwise the text
    // takes the memory just freed and the call meets only fresh pages.
    drop_all_sessions();
    Reply reply = call("stream_upload_and_load_video", std::move(arguments));
    if (!reply.ok) state.counters["load_failed"] = 1;
  }
  drop_all_sessions();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * clip().size()));
  state.counters["clip_MiB"] = static_cast<double>(clip().size()) / mebibyte;
}
BENCHMARK(StreamUploadAndLoad10MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();

void WriteAndProbe10MiB(benchmark::State& state) {
  if (clip().empty()) return state.SkipWithError("could not make the clip with ffmpeg");
  for (auto _ : state) {
    auto file = core::TempFile::create();
    if (!file || !core::write_all(file->fd(), clip())) return state.SkipWithError("cannot write the clip");
    auto info = video_processor::load_video_file_with_original_name(file->path(), "clip.mp4");
    if (!info) state.counters["load_failed"] = 1;
    benchmark::DoNotOptimize(info);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * clip().size()));
}
BENCHMARK(WriteAndProbe10MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  // Uploads leave their files behind by design: keep them in a folder of our own.
  std::string dir = "/tmp/quorvelle-bench-XXXXXX";
  if (!::mkdtemp(dir.data())) return 1;
  ::setenv("TMPDIR", dir.c_str(), 1);
  core::UniqueFd null(::open("/dev/null", O_WRONLY | O_CLOEXEC));
  std::fflush(stdout);
  ::dup2(null.get(), STDOUT_FILENO);

  benchmark::Initialize(&argc, argv);
  benchmark::ConsoleReporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  drop_all_sessions();
  std::filesystem::remove_all(dir);
  return 0;
}
