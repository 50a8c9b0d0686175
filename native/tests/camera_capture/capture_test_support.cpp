/*
 * Gives each capture test its own scratch folder, puts that folder's bin first on the search path,
 * and moves the temporary directory into the folder. It also resets the shared capture state
 * before each test. The helpers then put an ffmpeg double in that bin; every start of the double
 * writes numbered files that double_args, double_stdin and double_starts read back. TearDown stops
 * the preview, waits for the reader task and checks that no capture child is left. It then
 * restores PATH and TMPDIR, which other tests in the same process would otherwise inherit.
 */
#include "capture_test_support.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/process_setup.hpp"
#include "core/subprocess.hpp"

// As in the application: a write into a pipe whose reader has gone fails
// instead of ending the process.
[[gnu::constructor]] static void prepare() { core::prepare_process(); }

namespace capture_test {

namespace fs = std::filesystem;

// Copies each field while the lock is held, so a test can inspect the state afterwards without
// blocking the capture code.
StateView state_view() {
  auto held = camera_capture::CAPTURE_STATE().lock();
  const auto& state = *held;
  return StateView{state.ffmpeg_stdin.valid(), state.ffmpeg_stdin.get(), state.recording_path,
                   state.latest_frame,         state.reader_task,        state.is_recording};
}

// A short real recording (VP9 in WebM, finished), made once for the run by
// the ffmpeg on the search path the test was started with.
static const fs::path& small_recording() {
  static test_support::ScratchDir folder{"capture-clip"};
  // The lambda runs on the first call only, so every test in the run shares one clip; the folder
  // is static too, so it outlives every call.
  static const fs::path made = [] {
    fs::path file = folder.path() / "small.webm";
    (void)test_support::make_clip(
        file, {.size = "64x48", .duration = "0.3", .options = {"-c:v", "libvpx-vp9", "-deadline", "realtime"}});
    return file;
  }();
  return made;
}

void CaptureTest::SetUp() {
  fs::create_directories(dir_ / "bin");
  // The result of make_clip is not checked where it is made, so this checks the clip instead: a
  // missing or empty clip fails SetUp before the test body runs.
  ASSERT_GT(fs::exists(small_recording()) ? fs::file_size(small_recording()) : 0u, 0u) << "no recording fixture";
  ::setenv("QUORVELLE_SMALL_RECORDING", small_recording().c_str(), 1);
  const char* path = std::getenv("PATH");
  // When PATH is unset, a plain system path is kept so TearDown still has a value to restore.
  saved_path_ = path ? path : "/usr/bin:/bin";
  ::setenv("PATH", ((dir_ / "bin").string() + ":" + saved_path_).c_str(), 1);
  ::setenv("QUORVELLE_DOUBLE_DIR", dir_.c_str(), 1);
  // Recordings land in the test's folder and go with it.
  const char* tmpdir = std::getenv("TMPDIR");
  // Records whether TMPDIR was set at all, so TearDown can unset it rather than set it to an empty
  // string.
  saved_tmpdir_ = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
  fs::create_directories(dir_ / "tmp");
  ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
  // Starts each test from a default-built state, so a session left by an earlier test cannot leak
  // in.
  auto state = camera_capture::CAPTURE_STATE().lock();
  *state = camera_capture::CaptureState{};
}

void CaptureTest::TearDown() {
  // Taken before the stop, so the task can still be waited on whatever the stop leaves in the
  // state.
  std::optional<camera_capture::ReaderTask> task = state_view().reader_task;
  camera_capture::stop_camera_preview();
  if (task) {
    EXPECT_TRUE(task->wait_finished(test_support::generous_deadline)) << "the reader task did not end";
  }
  {
    auto state = camera_capture::CAPTURE_STATE().lock();
    // Drops the stdin handle left in the state, under the lock, before checking that the children
    // are gone.
    state->ffmpeg_stdin.reset();
  }
  EXPECT_TRUE(wait_until([] { return live_children().empty(); })) << "a capture child was left behind";
  ::setenv("PATH", saved_path_.c_str(), 1);
  if (saved_tmpdir_) ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
  else ::unsetenv("TMPDIR");
  ::unsetenv("QUORVELLE_CAPTURE_FAULT");
}

// The script picks n as the first number with no args file yet. A third start therefore writes
// args.3 and stdin.3, after the first two runs have written theirs.
void CaptureTest::install_double(bool keep_output_open) {
  // exec keeps the double one process once its stream is out, so killing it
  // leaves nothing behind that holds the pipes.
  std::string script = R"(#!/usr/bin/env bash
dir=$QUORVELLE_DOUBLE_DIR
n=1
while [[ -e $dir/args.$n ]]; do n=$((n + 1)); done
printf '%s\n' "$@" > "$dir/args.$n"
for arg in "$@"; do [[ $arg == *.webm ]] && cat "$QUORVELLE_SMALL_RECORDING" > "$arg"; done
[[ -f $dir/stream ]] && cat "$dir/stream"
)";
  // With exec 3>&1, the original output stays open on descriptor 3 while cat writes to stdin.n, so
  // the reader sees no end until the double exits. Without it, the pipe's only writer is replaced,
  // and the output ends as soon as the stream is written.
  script += keep_output_open ? "exec 3>&1 cat > \"$dir/stdin.$n\"\n" : "exec cat > \"$dir/stdin.$n\"\n";
  write_file(dir_ / "bin" / "ffmpeg", script);
  // owner_all makes the written script executable, so the search-path lookup can run it.
  fs::permissions(dir_ / "bin" / "ffmpeg", fs::perms::owner_all);
}

void CaptureTest::install_fault_double(const std::string& fault) {
  // Removes any script that install_double wrote, since create_symlink fails when the name already
  // exists.
  fs::remove(dir_ / "bin" / "ffmpeg");
  fs::create_symlink(fs::path(QUORVELLE_SOURCE_DIR) / "native/tests/support/ffmpeg_doubles/capture_with_fault",
                     dir_ / "bin" / "ffmpeg");
  ::setenv("QUORVELLE_CAPTURE_FAULT", fault.c_str(), 1);
}

void CaptureTest::remove_ffmpeg_from_path() {
  // The empty folder becomes the whole search path, so no lookup of ffmpeg can succeed.
  fs::create_directories(dir_ / "empty");
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
}

void CaptureTest::use_test_webcam() {
  // Puts the webcam folder in front of the saved path and leaves out the scratch bin, so any
  // double installed earlier is skipped.
  const std::string webcam = std::string(QUORVELLE_SOURCE_DIR) + "/native/tests/support/test_webcam";
  ::setenv("PATH", (webcam + ":" + saved_path_).c_str(), 1);
}

std::vector<std::string> CaptureTest::double_args(int start) const {
  std::vector<std::string> args;
  // One argument per line, as the script wrote them with printf.
  std::istringstream in(read_whole_file(dir_ / ("args." + std::to_string(start))));
  for (std::string line; std::getline(in, line);) args.push_back(line);
  return args;
}

std::string CaptureTest::double_stdin(int start) const {
  return read_whole_file(dir_ / ("stdin." + std::to_string(start)));
}

int CaptureTest::double_starts() const {
  int n = 0;
  while (fs::exists(dir_ / ("args." + std::to_string(n + 1)))) ++n;
  return n;
}

}  // namespace capture_test
