// The capture commands as the page reaches them: through the dispatcher, with
// JSON arguments and answers.

#include <fcntl.h>
#include <sys/stat.h>

#include <future>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "camera_capture/testing.hpp"
#include "capture_test_support.hpp"
#include "command_call/command_call.hpp"
#include "core/base64.hpp"
#include "core/json_writer.hpp"
#include "lib/dispatch.hpp"

namespace {

using namespace capture_test;

using command_call::call;
using command_call::Reply;

// A failing reply whose JSON is the message as a quoted string.
Reply rejected(std::string_view text) { return {false, core::json_quote(text)}; }

using CaptureCommandsTest = CaptureTest;

TEST_F(CaptureCommandsTest, StartCommandsReadDeviceIdAndIgnoreAnAppKeyFromThePage) {
  remove_ffmpeg_from_path();
  const auto spawn_failure = rejected("Failed to spawn ffmpeg at ffmpeg: No such file or directory");
  // With no ffmpeg on the path, every accepted deviceId reaches the spawn and fails there. A
  // missing or null deviceId and an extra "app" key change nothing. A NUL inside the id is refused
  // by the spawn, and a number is refused earlier, while the arguments are parsed.
  const std::vector<std::pair<std::string, Reply>> cases = {
      {"{}", spawn_failure},
      {R"({"deviceId": null})", spawn_failure},
      {R"({"deviceId": "/dev/video1", "app": 5})", spawn_failure},
      {R"({"deviceId": "/dev/video0\u0000x"})",
       rejected("Failed to spawn ffmpeg at ffmpeg: nul byte found in provided data")},
      {R"({"deviceId": 5})",
       rejected("invalid args `deviceId` for command `{}`: invalid type: integer `5`, expected a string")},
  };
  for (std::string command : {"start_camera_preview", "start_camera_recording"}) {
    for (const auto& [arguments, expected] : cases) {
      Reply want = expected;
      // Puts the command name into the placeholder: at + 1 skips the opening backtick and 2 covers
      // "{}", so "`{}`" becomes "`start_camera_preview`".
      if (auto at = want.json.find("`{}`"); at != std::string::npos) want.json.replace(at + 1, 2, command);
      EXPECT_EQ(call(command, arguments), want) << command << " " << arguments;
    }
  }
}

TEST_F(CaptureCommandsTest, StopAndFrameCommandsAnswerWithoutASession) {
  EXPECT_EQ(call("get_camera_preview_frame", "{}"), rejected("No frame available"));
  EXPECT_EQ(call("stop_camera_recording", "{}"), rejected("Not recording"));
  // Stopping a preview that is not running succeeds with null, and a second stop answers the same
  // way.
  EXPECT_EQ(call("stop_camera_preview", "{}"), (Reply{true, "null"}));
  EXPECT_EQ(call("stop_camera_preview", "{}"), (Reply{true, "null"}));
}

TEST_F(CaptureCommandsTest, RecordedVideoIsReadWholeAsStandardBase64) {
  std::string every_byte;
  // All 256 byte values, so the decoded text is compared against each possible byte.
  for (int i = 0; i < 256; ++i) every_byte.push_back(static_cast<char>(i));
  write_file(dir_ / "empty.webm", "");
  write_file(dir_ / "two.webm", "ab");
  write_file(dir_ / "all.webm", every_byte);
  auto path_arg = [&](const std::filesystem::path& path) {
    return "{\"path\": " + core::json_quote(path.string()) + "}";
  };
  // Each path is remembered as a recording, so the failures below come from opening the file, not
  // from the recording check.
  for (const char* name : {"empty.webm", "two.webm", "all.webm", "missing.webm"})
    camera_capture::remember_recording((dir_ / name).string());
  camera_capture::remember_recording(dir_.string());

  EXPECT_EQ(call("get_recorded_video_base64", path_arg(dir_ / "empty.webm")), (Reply{true, "\"\""}));
  // "ab" is 0x61 0x62, which base64 encodes as "YWI=", with the padding kept.
  EXPECT_EQ(call("get_recorded_video_base64", path_arg(dir_ / "two.webm")), (Reply{true, "\"YWI=\""}));
  auto all = call("get_recorded_video_base64", path_arg(dir_ / "all.webm"));
  ASSERT_TRUE(all.ok);
  // Strips the surrounding quotes of the JSON string before decoding.
  auto decoded = core::base64_decode(all.json.substr(1, all.json.size() - 2));
  ASSERT_TRUE(decoded);
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), every_byte);
  // The file is left in place.
  EXPECT_TRUE(std::filesystem::exists(dir_ / "all.webm"));

  EXPECT_EQ(call("get_recorded_video_base64", path_arg(dir_ / "missing.webm")), rejected("No such file or directory"));
  EXPECT_EQ(call("get_recorded_video_base64", path_arg(dir_)), rejected("Is a directory"));
  // Not the file named before the NUL.
  EXPECT_EQ(call("get_recorded_video_base64", path_arg((dir_ / "two.webm").string() + std::string(1, '\0') + "x")),
            rejected("file name contained an unexpected NUL byte"));
  // A call without a path is refused while its arguments are parsed.
  EXPECT_THAT(call("get_recorded_video_base64", "{}").json, testing::StartsWith("\"invalid args `path`"));
}

// Only the files this run handed the page as its recordings are read back;
// anything else is refused by name before it is opened.
TEST_F(CaptureCommandsTest, RecordedVideoReadsBackOnlyTheRecordingsOfThisRun) {
  const auto recorded = dir_ / "recording_now.webm";
  const auto earlier = dir_ / "recording_earlier.webm";
  write_file(recorded, "ab");
  write_file(earlier, "cd");
  // Only one of the two files is remembered, so the earlier file is refused even though it exists
  // and holds data.
  camera_capture::remember_recording(recorded.string());
  std::filesystem::create_directories(dir_ / "sub");
  std::filesystem::create_symlink("/etc/passwd", dir_ / "passwd.webm");
  auto read = [](const std::string& path) {
    return call("get_recorded_video_base64", "{\"path\": " + core::json_quote(path) + "}");
  };
  auto refused = [](const std::string& path) {
    return rejected(path + " is not a recording made by this run of the app");
  };
  // The paths are compared as given: the sub/.. spelling names the remembered file on disk but is
  // still refused, as is the symlink to a file outside the folder.
  const std::vector<std::pair<std::string, Reply>> cases = {
      {recorded.string(), Reply{true, "\"YWI=\""}},
      {earlier.string(), refused(earlier.string())},
      {"/etc/passwd", refused("/etc/passwd")},
      {(dir_ / "passwd.webm").string(), refused((dir_ / "passwd.webm").string())},
      {(dir_ / "sub" / ".." / "recording_now.webm").string(),
       refused((dir_ / "sub" / ".." / "recording_now.webm").string())},
  };
  for (const auto& [path, expected] : cases) EXPECT_EQ(read(path), expected) << path;

  // The path it was handed over at, given to something else since (the file
  // itself kept aside, so its inode is not given to the new one).
  std::filesystem::rename(recorded, dir_ / "kept.webm");
  std::filesystem::create_symlink("/etc/passwd", recorded);
  // The symlink now at the remembered path is not followed; the error is the one an open that
  // refuses to follow a final symlink reports.
  EXPECT_EQ(read(recorded.string()), rejected("Too many levels of symbolic links"));
  std::filesystem::remove(recorded);
  std::filesystem::copy_file("/etc/passwd", recorded);
  // A regular file at the same path is found to be a different file from the one handed over, and
  // is refused.
  EXPECT_EQ(read(recorded.string()),
            rejected(recorded.string() + " is no longer the recording made by this run of the app"));
}

// A FIFO would never answer and /dev/zero would grow the reply without end.
TEST_F(CaptureCommandsTest, RecordedVideoRefusesWhatIsNotARegularFile) {
  const auto fifo = dir_ / "pipe.webm";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Both are remembered, so the only thing that can refuse them is the check of the file type.
  for (const std::string& path : {fifo.string(), std::string("/dev/zero")}) camera_capture::remember_recording(path);
  for (const std::string& path : {fifo.string(), std::string("/dev/zero")}) {
    // Runs the call on its own thread, so a read that blocks shows up as a timeout instead of
    // hanging the test.
    auto reply = std::async(std::launch::async, [&] {
      return call("get_recorded_video_base64", "{\"path\": " + core::json_quote(path) + "}");
    });
    if (reply.wait_for(test_support::generous_deadline) == std::future_status::timeout) {
      // A blocked open of the FIFO for reading returns once a writer opens it; the writer is
      // closed when the scope ends.
      core::UniqueFd writer(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));  // lets a waiting open return
      FAIL() << path << ": the read waited";
    }
    EXPECT_EQ(reply.get(), rejected("Not a regular file")) << path;
  }
}

}  // namespace
