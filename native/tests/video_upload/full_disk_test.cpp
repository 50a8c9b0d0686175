// Uploads on a real full file system: a small tmpfs as TMPDIR. Mounting needs
// root with CAP_SYS_ADMIN, as scripts/test has (it installs the packages);
// without it these tests fail rather than pass unrun.

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "core/fd.hpp"
#include "upload_test_support.hpp"
#include "video_upload/video_upload.hpp"

namespace {

using upload_test::file_bytes;
using upload_test::pattern_bytes;
using video_upload::ChunkUploadRequest;

// Each test runs against a real file system of 256 KiB, a tmpfs mounted over the test's own
// TMPDIR, so writes end with a genuine ENOSPC instead of a simulated one.
class FullDiskTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The mount is nosuid and nodev, readable only by the owner; a refused mount ends the test as
    // a failure, never as a skip.
    if (::mount("tmpfs", tmpdir.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") != 0)
      FAIL() << "cannot mount a tmpfs here (run as root): " << core::system_error_text(errno);
    // Only set after a successful mount, so TearDown never unmounts the plain directory
    // underneath.
    mounted = true;
  }
  void TearDown() override {
    // Sessions are cleaned up first, while the mount still exists; their results are ignored
    // because a failed test may have left them half done.
    for (const auto& id : sessions) (void)video_upload::cleanup_video_upload(id);
    filler.reset();
    // MNT_DETACH lets the unmount go through even if a descriptor is still open on the tmpfs; its
    // files vanish with it.
    if (mounted) ::umount2(tmpdir.path().c_str(), MNT_DETACH);
  }

  // Fills the file system to the last byte, then frees `leave` bytes again.
  void fill(off_t leave = 0) {
    // The filler lives inside the tmpfs, so every byte it holds is a byte the uploads cannot use.
    filler = core::UniqueFd(::open((tmpdir.path() + "/filler").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(filler.valid());
    std::vector<std::uint8_t> block(4096, 0xEE);
    off_t size = 0;
    for (;;) {
      ssize_t n = ::write(filler.get(), block.data(), block.size());
      // A short write still adds its bytes and loops once more; the loop only stops on a write of
      // zero or on an error, normally ENOSPC.
      if (n <= 0) break;
      size += n;
    }
    // Freeing `leave` bytes needs a filler larger than that; e.g. a 200 KiB filler with leave 16
    // KiB is cut to 184 KiB, giving back 16 KiB.
    ASSERT_GT(size, leave);
    ASSERT_EQ(::ftruncate(filler.get(), size - leave), 0);
  }
  // Giving back all the filler's space while keeping its descriptor open, so the test can go on
  // with room again.
  void free_space() { ASSERT_EQ(::ftruncate(filler.get(), 0), 0); }

  // Chunk size is 1 MiB, larger than any chunk sent here; the id is kept so TearDown can clean it
  // up, and an empty id comes back if the start failed.
  std::string start(std::uint64_t size) {
    auto started = video_upload::start_stream_upload("clip.mp4", size, 1'048'576);
    EXPECT_TRUE(started.ok()) << started.error().message();
    if (!started.ok()) return {};
    sessions.push_back(started->upload_id);
    return started->upload_id;
  }

  upload_test::ScopedTmpdir tmpdir;
  bool mounted = false;
  core::UniqueFd filler;
  std::vector<std::string> sessions;
};

// 40 000 bytes and then 100 bytes are accepted with room to spare; the third chunk of 40 000 bytes
// fails with only 16 KiB free, and after space returns its resend must give exactly 80 100 bytes.
TEST_F(FullDiskTest, FailedChunkLeavesTheFileAsBeforeAndItsResendGivesAnExactFile) {
  std::string id = start(1'000'000);
  auto first = pattern_bytes(40'000, 1);
  auto small = pattern_bytes(100, 2);  // still in the writer's buffer when the next chunk fails
  auto failing = pattern_bytes(40'000, 3);
  ASSERT_TRUE(video_upload::upload_chunk_stream(ChunkUploadRequest{id, 0, first, false}).ok());
  ASSERT_TRUE(video_upload::upload_chunk_stream(ChunkUploadRequest{id, 1, small, false}).ok());
  fill(16 * 1024);  // room for part of the chunk, not all of it

  auto failed = video_upload::upload_chunk_stream(ChunkUploadRequest{id, 2, failing, true});
  ASSERT_FALSE(failed.ok());
  // The chunk error wraps the write error, which carries the system text for ENOSPC.
  EXPECT_EQ(failed.error().message(), "Failed to write chunk 2 for upload " + id +
                                          ": Failed to write chunk to file: No space left on device. Check disk "
                                          "space and permissions.");
  auto progress = video_upload::get_upload_progress(id).value();
  EXPECT_EQ(progress.chunk_index, 2u);
  // The next index stays 2 and the total is 40 000 + 100, so nothing of the failed chunk is
  // counted even though part of it may have reached the disk.
  EXPECT_EQ(progress.total_bytes_written, 40'100u);

  free_space();
  auto resent = video_upload::upload_chunk_stream(ChunkUploadRequest{id, 2, failing, true});
  ASSERT_TRUE(resent.ok()) << resent.error().message();
  std::vector<std::uint8_t> expected = first;
  expected.insert(expected.end(), small.begin(), small.end());
  expected.insert(expected.end(), failing.begin(), failing.end());
  // An exact match shows that no partial bytes of the failed attempt stay in the file and nothing
  // is written twice.
  EXPECT_EQ(file_bytes(*resent->file_path), expected);
  EXPECT_EQ(resent->total_bytes_written, expected.size());
}

// The file system is full before the first chunk, so the 5-byte final chunk fails when the data is
// flushed at finalize time.
TEST_F(FullDiskTest, FailedFinalizeKeepsTheChunkCountedAndTheNextCompletingChunkFinalizesAgain) {
  std::string id = start(10);
  fill();
  auto failed = video_upload::upload_chunk_stream(ChunkUploadRequest{id, 0, pattern_bytes(5, 1), true});
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "Failed to finalize upload " + id +
                                          ": Failed to flush file data: No space left on device. Check disk space.");
  // Index 1 is next: the chunk whose finalize failed still counts as received.
  EXPECT_EQ(video_upload::get_upload_progress(id)->chunk_index, 1u);

  free_space();
  // This chunk is not marked final, yet with 5 + 5 bytes the announced size of 10 is reached and
  // the reply carries a file path.
  auto done = video_upload::upload_chunk_stream(ChunkUploadRequest{id, 1, pattern_bytes(5, 2), false});
  ASSERT_TRUE(done.ok()) << done.error().message();
  auto expected = pattern_bytes(5, 1);
  auto tail = pattern_bytes(5, 2);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(file_bytes(*done->file_path), expected);
}

// 8 KiB of room is far too little for 100 000 bytes; afterwards only the filler is in the
// directory, so the partial file was removed.
TEST_F(FullDiskTest, WholeFileThatDoesNotFitLeavesNoFile) {
  fill(8 * 1024);
  auto saved = video_upload::upload_complete_file_stream("movie.avi", pattern_bytes(100'000));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().message(),
            "Failed to write file data for movie.avi: No space left on device. Check disk space.");
  EXPECT_EQ(tmpdir.entries(), std::vector<std::string>{"filler"});
}

}  // namespace
