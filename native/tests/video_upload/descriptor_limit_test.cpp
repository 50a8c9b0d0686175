// A finished upload holds no file descriptor: under a low descriptor limit
// many uploads in a row succeed and the count ends where it started. It
// lowers the process's limit, so it runs in a process of its own.

#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "upload_test_support.hpp"
#include "video_upload/video_upload.hpp"

namespace {

std::size_t open_descriptors() {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Lowers the soft limit to a few descriptors above those open now.
class LowDescriptorLimit {
public:
  explicit LowDescriptorLimit(std::size_t spare) {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low = saved_;
    low.rlim_cur = open_descriptors() + spare;
    EXPECT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  }
  ~LowDescriptorLimit() { ::setrlimit(RLIMIT_NOFILE, &saved_); }

private:
  rlimit saved_{};
};

TEST(DescriptorLimitTest, FinishedUploadsHoldNoDescriptorAndKeepTheirFiles) {
  upload_test::ScopedTmpdir tmpdir;
  const std::size_t before = open_descriptors();
  LowDescriptorLimit limit(16);
  std::vector<std::uint8_t> five = upload_test::pattern_bytes(5);
  std::string last_chunked_id, last_chunked_path;
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    auto saved = video_upload::upload_complete_file_stream("clip.mp4", five);
    ASSERT_TRUE(saved.ok()) << saved.error().message();

    auto started = video_upload::start_stream_upload("clip.mp4", 10, 5);
    ASSERT_TRUE(started.ok()) << started.error().message();
    ASSERT_TRUE(video_upload::upload_chunk_stream({started->upload_id, 0, five, false}).ok());
    auto last = video_upload::upload_chunk_stream({started->upload_id, 1, five, true});
    ASSERT_TRUE(last.ok()) << last.error().message();
    ASSERT_TRUE(last->is_complete);
    last_chunked_id = started->upload_id;
    last_chunked_path = *last->file_path;
  }
  EXPECT_EQ(open_descriptors(), before);
  // Every received file stays, and a finished session still takes a chunk.
  EXPECT_EQ(tmpdir.entries().size(), 400u);
  ASSERT_TRUE(video_upload::upload_chunk_stream({last_chunked_id, 2, five, true}).ok());
  EXPECT_EQ(upload_test::file_bytes(last_chunked_path).size(), 15u);
  EXPECT_EQ(open_descriptors(), before);
}

}  // namespace
