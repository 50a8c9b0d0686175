#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "core/temp_file.hpp"
#include "upload_test_support.hpp"
#include "video_upload/testing.hpp"

namespace {

using upload_test::file_bytes;
using upload_test::pattern_bytes;
using video_upload::BufferedFileWriter;

std::int64_t size_on_disk(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_size : -1;
}

std::vector<std::uint8_t> concat(const std::vector<std::vector<std::uint8_t>>& parts) {
  std::vector<std::uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// A disk with a given room left that may also take fewer bytes per call than asked.
struct Disk {
  std::size_t room = SIZE_MAX;
  std::size_t most_per_call = SIZE_MAX;
  std::size_t used = 0;

  BufferedFileWriter::WriteAt write_at() {
    return [this](int fd, const std::uint8_t* data, std::size_t size, off_t offset) -> ssize_t {
      std::size_t free = room > used ? room - used : 0;
      std::size_t take = std::min({size, most_per_call, free});
      if (take == 0) {
        errno = ENOSPC;
        return -1;
      }
      ssize_t n = ::pwrite(fd, data, take, offset);
      if (n > 0) used += static_cast<std::size_t>(n);
      return n;
    };
  }
};

class BufferedFileWriterTest : public ::testing::Test {
protected:
  BufferedFileWriter make_writer(Disk* disk = nullptr) {
    return BufferedFileWriter(file.reopen().value(), disk ? disk->write_at() : BufferedFileWriter::WriteAt{});
  }

  upload_test::ScopedTmpdir tmpdir;
  core::TempFile file = core::TempFile::create().value();
};

TEST_F(BufferedFileWriterTest, SmallChunksGatherInTheBufferAndLargeOnesGoStraightToTheFile) {
  struct Case {
    std::vector<std::size_t> chunks;
    std::int64_t on_disk;  // after the last chunk, before a flush
    std::size_t buffered;
  };
  const Case cases[] = {
      {{100}, 0, 100},
      {{100, 8092}, 0, 8192},    // exactly fills the buffer
      {{100, 8093}, 100, 8093},  // does not fit: the buffer goes out first
      {{100, 8192}, 8292, 0},    // large: buffer out, then the chunk itself
      {{20000, 100}, 20000, 100},
      {{8191, 1, 1}, 8192, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.chunks));
    core::TempFile target = core::TempFile::create().value();
    BufferedFileWriter writer(target.reopen().value());
    std::vector<std::vector<std::uint8_t>> sent;
    for (std::size_t size : c.chunks) {
      sent.push_back(pattern_bytes(size, static_cast<std::uint8_t>(sent.size())));
      ASSERT_TRUE(writer.write_chunk(sent.back()).ok());
    }
    EXPECT_EQ(size_on_disk(target.path()), c.on_disk);
    EXPECT_EQ(writer.buffered(), c.buffered);
    ASSERT_TRUE(writer.flush().ok());
    EXPECT_EQ(file_bytes(target.path()), concat(sent));
  }
}

TEST_F(BufferedFileWriterTest, ShortWritesAreContinuedUntilTheWholeChunkIsIn) {
  Disk disk;
  disk.most_per_call = 1000;
  auto writer = make_writer(&disk);
  auto chunk = pattern_bytes(20000);
  ASSERT_TRUE(writer.write_chunk(chunk).ok());
  EXPECT_EQ(file_bytes(file.path()), chunk);
}

// A chunk that fails part-way leaves the file and the buffer as they were, so
// sending the same chunk again once there is room gives a byte-exact file.
TEST_F(BufferedFileWriterTest, FailedChunkIsCutBackAndItsResendGivesAnExactFile) {
  struct Case {
    const char* name;
    std::size_t earlier;  // accepted before the failing chunk
    std::size_t room;
    std::int64_t on_disk_before;  // file size before (and after) the failing call
  };
  const Case cases[] = {
      {"earlier bytes still buffered", 100, 5000, 0},
      {"earlier bytes already in the file", 20000, 30000, 20000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    core::TempFile target = core::TempFile::create().value();
    Disk disk;
    disk.room = c.room;
    disk.most_per_call = 4096;  // several calls, so the failure comes after a part reached the file
    BufferedFileWriter writer(target.reopen().value(), disk.write_at());
    auto earlier = pattern_bytes(c.earlier, 1);
    auto chunk = pattern_bytes(20000, 2);
    ASSERT_TRUE(writer.write_chunk(earlier).ok());
    const std::size_t buffered_before = writer.buffered();
    ASSERT_EQ(size_on_disk(target.path()), c.on_disk_before);

    auto failed = writer.write_chunk(chunk);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "No space left on device");
    EXPECT_EQ(size_on_disk(target.path()), c.on_disk_before);
    EXPECT_EQ(writer.buffered(), buffered_before);

    disk.room = SIZE_MAX;
    ASSERT_TRUE(writer.write_chunk(chunk).ok());
    ASSERT_TRUE(writer.flush().ok());
    EXPECT_EQ(file_bytes(target.path()), concat({earlier, chunk}));
  }
}

TEST_F(BufferedFileWriterTest, FailedFlushKeepsTheBufferForTheNextTry) {
  Disk disk;
  disk.room = 100;
  auto writer = make_writer(&disk);
  auto first = pattern_bytes(5000, 1);
  auto second = pattern_bytes(5000, 2);
  ASSERT_TRUE(writer.write_chunk(first).ok());
  // Does not fit beside the first: writing the buffer out fails.
  EXPECT_FALSE(writer.write_chunk(second).ok());
  EXPECT_FALSE(writer.flush().ok());
  EXPECT_EQ(size_on_disk(file.path()), 0);
  EXPECT_EQ(writer.buffered(), 5000u);

  disk.room = SIZE_MAX;
  ASSERT_TRUE(writer.write_chunk(second).ok());
  ASSERT_TRUE(writer.flush().ok());
  EXPECT_EQ(file_bytes(file.path()), concat({first, second}));
}

}  // namespace
