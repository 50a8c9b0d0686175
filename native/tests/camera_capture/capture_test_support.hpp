#pragma once
// Shared pieces of the capture tests: a search path of the test's choosing,
// ffmpeg doubles written into a folder of the test, and a view of the capture
// state.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera_capture/camera_capture.hpp"
#include "camera_capture/testing.hpp"
#include "children/children.hpp"
#include "media/media.hpp"
#include "scratch_dir/scratch_dir.hpp"
#include "wait/wait_until.hpp"

namespace capture_test {

using namespace std::chrono_literals;

using test_support::live_children;
using test_support::read_whole_file;
using test_support::wait_until;
using test_support::write_file;

// What the capture state holds, read under its lock.
struct StateView {
  bool has_stdin = false;
  int stdin_fd = -1;
  std::optional<std::string> recording_path;
  std::optional<std::string> latest_frame;
  std::optional<camera_capture::ReaderTask> reader_task;
  bool is_recording = false;
};
StateView state_view();

// Each test gets a scratch folder put first on the search path and holding
// the temporary directory, an idle capture state without a preview frame, and
// at the end a check that every capture child has been killed and reaped.
class CaptureTest : public ::testing::Test {
protected:
  void SetUp() override;
  void TearDown() override;

  // An ffmpeg on the search path that logs its arguments (one per line) to
  // "args.<n>" for its n-th start, writes the file "stream" (when present) to
  // its output, then copies its input to "stdin.<n>". With `keep_output_open`
  // its output stays open until it ends; without, the output ends after the
  // stream while the input is still copied. A recording session's file gets
  // a short finished recording.
  void install_double(bool keep_output_open = true);
  // ffmpeg_doubles/capture_with_fault as the ffmpeg on the search path, going
  // wrong in the named way.
  void install_fault_double(const std::string& fault);
  // The program is found nowhere on the search path.
  void remove_ffmpeg_from_path();
  // The test webcam first on the search path, in front of the real ffmpeg.
  void use_test_webcam();

  std::vector<std::string> double_args(int start) const;
  std::string double_stdin(int start) const;
  int double_starts() const;

private:
  test_support::ScratchDir scratch_{"capture-test"};

protected:
  const std::filesystem::path& dir_ = scratch_.path();

private:
  std::string saved_path_;
  std::optional<std::string> saved_tmpdir_;
};

}  // namespace capture_test
