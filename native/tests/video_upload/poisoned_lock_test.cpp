// Once an operation has ended abnormally inside the sessions lock, every
// operation and command fails with the lock text and leaves nothing behind.

#include <stdexcept>

#include <gtest/gtest.h>

#include "upload_test_support.hpp"
#include "video_upload/testing.hpp"
#include "video_upload/video_upload.hpp"

namespace {

TEST(PoisonedLockTest, EveryOperationFailsWithTheLockTextAfterAFailureInside) {
  upload_test::ScopedTmpdir tmpdir;
  auto before = video_upload::start_stream_upload("clip.mp4", 10, 5).value();

  auto& sessions = video_upload::get_upload_sessions();
  EXPECT_THROW(sessions.with_lock([](video_upload::UploadSessions::Map&) -> core::Result<void> {
    throw std::runtime_error("fault inside the locked section");
  }),
               std::runtime_error);

  const std::string text = "Failed to acquire upload sessions lock: poisoned lock: another task failed inside";
  EXPECT_EQ(video_upload::start_stream_upload("clip.mp4", 10, 5).error().message(), text);
  EXPECT_EQ(video_upload::upload_chunk_stream({before.upload_id, 0, {1}, false}).error().message(), text);
  EXPECT_EQ(video_upload::upload_complete_file_stream("clip.mp4", std::vector<std::uint8_t>{1}).error().message(),
            text);
  EXPECT_EQ(video_upload::get_upload_progress(before.upload_id).error().message(), text);
  EXPECT_EQ(video_upload::cleanup_video_upload(before.upload_id).error().message(), text);
  // The start and the whole-file upload dropped their new files again.
  EXPECT_EQ(tmpdir.entries().size(), 1u);

  // The commands answer with the same text; nothing is left unanswered.
  auto reply = upload_test::call("get_upload_status", R"({"uploadId":")" + before.upload_id + R"("})");
  EXPECT_FALSE(reply.ok);
  EXPECT_EQ(reply.json, "\"" + text + "\"");
}

}  // namespace
