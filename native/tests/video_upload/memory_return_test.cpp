// The memory of large bodies and answers goes back to the system, and a
// chunked upload the page leaves open holds no descriptor. It measures the
// whole process and lowers its descriptor limit, so it runs in a process of
// its own.

#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera_capture/camera_capture.hpp"
#include "core/process_setup.hpp"
#include "proc_status/proc_status.hpp"
#include "upload_test_support.hpp"
#include "video_upload/video_upload.hpp"

namespace {

std::size_t resident_megabytes() { return test_support::status_kib("VmRSS") / 1024; }

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

TEST(MemoryReturnTest, IdleMemoryAfterRoundsOfLargeUploadsAndAnswersStaysNearTheFirstRound) {
  // As the application's own start does.
  core::prepare_process();
  upload_test::ScopedTmpdir tmpdir;
  // Without the fix each round kept tens of megabytes more than the one before.
  constexpr std::size_t bound_mb = 40;
  std::optional<std::size_t> first;
  for (std::size_t megabytes : {10, 20, 30, 40, 50, 30, 50}) {
    SCOPED_TRACE(megabytes);
    std::string body = R"({"filename":"clip.mp4","fileData":)" +
                       upload_test::json_bytes(upload_test::pattern_bytes(megabytes << 20)) + "}";
    auto saved = command_call::call("upload_complete_file_stream", std::move(body));
    ASSERT_TRUE(saved.ok) << saved.json.substr(0, 200);
    // The page reads back only recordings; this file stands in for one.
    camera_capture::remember_recording(saved.json.substr(1, saved.json.size() - 2));
    {
      // The answer: the whole file again, as Base64 text, gone at the end of the block.
      auto answer = command_call::call("get_recorded_video_base64", R"({"path":)" + saved.json + "}");
      ASSERT_TRUE(answer.ok) << answer.json.substr(0, 200);
      EXPECT_GT(answer.json.size(), megabytes << 20);
    }
    std::size_t idle = resident_megabytes();
    if (!first) first = idle;
    EXPECT_LE(idle, *first + bound_mb) << "idle RSS " << idle << " MB, after the first round " << *first << " MB";
  }
}

TEST(MemoryReturnTest, AbandonedChunkedSessionsHoldNoDescriptor) {
  upload_test::ScopedTmpdir tmpdir;
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_LT(open_descriptors() + 8, 64u);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  const std::size_t before = open_descriptors();
  std::vector<std::uint8_t> five = upload_test::pattern_bytes(5);
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    auto started = video_upload::start_stream_upload("clip.mp4", 10, 5);
    ASSERT_TRUE(started.ok()) << started.error().message();
    // One chunk of two, then the page goes away.
    ASSERT_TRUE(video_upload::upload_chunk_stream({started->upload_id, 0, five, false}).ok());
  }
  EXPECT_EQ(open_descriptors(), before);
  auto next = video_upload::start_stream_upload("clip.mp4", 10, 5);
  EXPECT_TRUE(next.ok()) << next.error().message();
  ::setrlimit(RLIMIT_NOFILE, &saved);
}

}  // namespace
