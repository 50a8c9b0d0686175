#pragma once
// Media made at test time from ffmpeg's own test sources (clips and JPEG
// images), the ffmpeg run behind them, and a file read back whole. Header-only
// and free of the test framework, so the benchmarks use it too.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/subprocess.hpp"
#include "core/text.hpp"

namespace test_support {

// The whole file as text or bytes (std::vector<std::uint8_t>); empty when it
// cannot be read.
template <class Bytes = std::string>
Bytes read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs ffmpeg (the one on the search path unless a program is named) with the
// arguments, printing errors only, reading and writing nothing on its
// standard streams and overwriting its output. The error names the
// arguments, so a failed fixture says which one.
inline core::Result<void> run_ffmpeg(const std::vector<std::string>& args, const std::string& program = "ffmpeg") {
  std::vector<std::string> all{"-nostdin", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  auto child = core::Subprocess::spawn(program, all, {core::Stdio::null, core::Stdio::null, core::Stdio::inherit});
  if (!child) return core::Error("ffmpeg did not start: " + child.error().message());
  auto status = child->wait();
  if (!status) return core::Error("ffmpeg was not reaped: " + status.error().message());
  if (!status->success()) return core::Error("ffmpeg " + core::debug_list(all) + " ended with " + status->describe());
  return core::ok();
}

// A clip of a lavfi source. The source takes the size, rate and duration as
// its options; `options` are ffmpeg's output options (codec, filters,
// container), MJPEG by default, which keeps the rate exact. The program is the
// ffmpeg on the search path unless a path is given.
struct ClipSpec {
  std::string source = "testsrc2";  // "testsrc", "color=c=red", ...
  std::string size = "320x240";
  std::string rate = "30";
  std::string duration = "1";  // seconds
  std::vector<std::string> options = {"-c:v", "mjpeg"};
  std::string program = "ffmpeg";
};

inline core::Result<void> make_clip(const std::filesystem::path& path, const ClipSpec& spec) {
  std::string separator = spec.source.find('=') == std::string::npos ? "=" : ":";
  std::vector<std::string> args{
      "-f", "lavfi", "-i",
      spec.source + separator + "size=" + spec.size + ":rate=" + spec.rate + ":duration=" + spec.duration};
  args.insert(args.end(), spec.options.begin(), spec.options.end());
  args.push_back(path.string());
  return run_ffmpeg(args, spec.program);
}

// One JPEG image of a lavfi input (a source with its options, or a graph such
// as "testsrc2=s=64x48,noise=alls=60"), written to `path` and returned.
inline core::Result<std::vector<std::uint8_t>> make_jpeg(const std::filesystem::path& path, const std::string& input,
                                                         const std::vector<std::string>& options = {},
                                                         const std::string& program = "ffmpeg") {
  std::vector<std::string> args{"-f", "lavfi", "-i", input, "-frames:v", "1"};
  args.insert(args.end(), options.begin(), options.end());
  args.insert(args.end(), {"-f", "mjpeg", path.string()});
  if (auto made = run_ffmpeg(args, program); !made) return std::move(made).error();
  auto bytes = read_whole_file<std::vector<std::uint8_t>>(path);
  if (bytes.empty()) return core::Error("ffmpeg wrote no image to " + path.string());
  return bytes;
}

}  // namespace test_support
