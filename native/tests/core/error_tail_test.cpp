/*
 * Feeds core::ErrorTail through a real pipe and checks which line it keeps as the writer's last
 * word once the write end is closed.
 */
#include "core/error_tail.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

struct TailCase {
  const char* name;
  std::string written;
  std::string last_line;
};

// Blank and space-only lines are skipped, a carriage return ends a line just as a newline does,
// and a final line with no terminator still counts.
TEST(ErrorTailTest, KeepsTheLastLineThatSaysSomething) {
  const TailCase cases[] = {
      {"nothing", "", ""},
      {"one line without an end", "clip.mp4: No such file or directory", "clip.mp4: No such file or directory"},
      {"blank lines after it", "banner\nclip.mp4: Invalid data found\n\n  \n", "clip.mp4: Invalid data found"},
      {"progress lines end in carriage returns", "frame=1\rframe=2\r", "frame=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    core::ErrorTail tail{core::UniqueFd(fds[0])};
    // All the text is written before the write end is closed, so the reader gets end of file right
    // after the last byte.
    ASSERT_EQ(::write(fds[1], c.written.data(), c.written.size()), static_cast<ssize_t>(c.written.size()));
    ::close(fds[1]);
    EXPECT_EQ(tail.last_line(std::chrono::seconds(10)), c.last_line);
  }
}

// These writes run in the test thread before last_line is called. They can finish only if
// ErrorTail reads the pipe from the moment it is constructed, since 1000 lines of 1001 bytes far
// exceed what the pipe holds.
TEST(ErrorTailTest, DrainsAChildThatWritesMoreThanAPipeHolds) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  core::ErrorTail tail{core::UniqueFd(fds[0])};
  std::string line(1000, 'x');
  line += '\n';
  // 1 MB: a writer into an undrained pipe would block after 64 kB.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(::write(fds[1], line.data(), line.size()), 1001);
  ASSERT_EQ(::write(fds[1], "last\n", 5), 5);
  ::close(fds[1]);
  EXPECT_EQ(tail.last_line(std::chrono::seconds(10)), "last");
}

}  // namespace
