/*
 * Checks core::StderrForwarder, which drains a child's standard error, copies its lines to ours
 * unless told to stay quiet, and on finish returns the last line that says something. forward runs
 * a shell script whose output all goes to standard error and returns what reached our standard
 * error along with the kept line.
 */
#include "core/stderr_forwarder.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/process_setup.hpp"
#include "core/subprocess.hpp"

namespace {

// The lines a child writes to its standard error: what reaches ours, and the
// line kept as its last word.
struct Forwarded {
  std::string passed_on;
  std::string kept;
};

// Capture starts before the forwarder does, so no copied line is missed. The child is waited for
// before finish, so all of its output has been written by then.
Forwarded forward(const std::string& script, bool pass_on = true) {
  core::prepare_process();
  auto child = core::Subprocess::spawn(
      "sh", {"-c", "exec 1>&2; " + script},
      {.stdin_mode = core::Stdio::null, .stdout_mode = core::Stdio::null, .stderr_mode = core::Stdio::pipe});
  EXPECT_TRUE(child) << child.error().message();
  if (!child) return {};
  testing::internal::CaptureStderr();
  auto forwarder = core::StderrForwarder::start(child->take_stderr(), pass_on);
  EXPECT_TRUE(forwarder);
  (void)child->wait();
  std::string kept = forwarder ? forwarder->finish() : "";
  return {testing::internal::GetCapturedStderr(), kept};
}

TEST(StderrForwarderTest, PassesOnEveryLineAndKeepsTheLastThatSaysSomething) {
  struct Case {
    const char* script;
    const char* passed_on;
    const char* kept;
  };
  // An empty line is not copied, but a line of spaces is. A last line without a newline gets one
  // when copied. A carriage return ends a copied line, and \r\n counts as a single end. Lines
  // ended by a carriage return are copied but not kept, so "opening" outlives the progress lines
  // after it, while a newline-ended error after a progress line is kept.
  const Case cases[] = {
      {"printf 'first\\nsecond\\n'", "first\nsecond\n", "second"},
      {"printf 'reason\\n\\n   \\n'", "reason\n   \n", "reason"},
      {"printf 'no end'", "no end\n", "no end"},
      {"printf 'opening\\nframe=  1 fps=0\\rframe=  2 fps=30\\r\\n'", "opening\nframe=  1 fps=0\nframe=  2 fps=30\n",
       "opening"},
      {"printf 'size=N/A time=00:00:01\\rError writing trailer: No space left on device\\n'",
       "size=N/A time=00:00:01\nError writing trailer: No space left on device\n",
       "Error writing trailer: No space left on device"},
      {"true", "", ""},
  };
  for (const auto& c : cases) {
    auto seen = forward(c.script);
    EXPECT_EQ(seen.passed_on, c.passed_on) << c.script;
    EXPECT_EQ(seen.kept, c.kept) << c.script;
  }
}

// 10000 bytes with no newline are copied in pieces of at most 4096 bytes, each given a newline:
// 4096 + 4096 + 1808 = 10000.
TEST(StderrForwarderTest, ALineWithoutEndIsPassedOnInBoundedPieces) {
  auto seen = forward("head -c 10000 /dev/zero | tr '\\0' x");
  const std::string expected =
      std::string(4096, 'x') + "\n" + std::string(4096, 'x') + "\n" + std::string(1808, 'x') + "\n";
  // Comparing with == inside EXPECT_TRUE keeps a 10 kB mismatch out of the failure message, which
  // prints only the size.
  EXPECT_TRUE(seen.passed_on == expected) << seen.passed_on.size() << " bytes passed on";
}

TEST(StderrForwarderTest, KeptQuietPassesNothingOnAndStillKeepsTheLastLine) {
  struct Case {
    const char* script;
    const char* kept;
  };
  const Case cases[] = {
      {"true", ""},
      {"printf 'clip.mp4: No such file or directory'", "clip.mp4: No such file or directory"},
      {"printf 'banner\\nclip.mp4: Invalid data found\\n\\n  \\n'", "clip.mp4: Invalid data found"},
      {"printf 'Invalid data\\nframe=1\\rframe=2\\r'", "Invalid data"},
  };
  for (const auto& c : cases) {
    // Kept quiet, nothing is copied, yet "Invalid data" still outlives the progress lines after
    // it. core::ErrorTail, by contrast, keeps "frame=2" for such input.
    auto seen = forward(c.script, false);
    EXPECT_EQ(seen.passed_on, "") << c.script;
    EXPECT_EQ(seen.kept, c.kept) << c.script;
  }
}

TEST(StderrForwarderTest, DrainsAWriterOfMoreThanAPipeHolds) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  // Only the forwarder reads this pipe, so the 1 MB of writes below can finish only if it drains
  // the pipe from the start.
  auto forwarder = core::StderrForwarder::start(core::UniqueFd(fds[0]), false);
  ASSERT_TRUE(forwarder);
  std::string line(1000, 'x');
  line += '\n';
  // 1 MB: a writer into an undrained pipe would block after 64 kB.
  for (int i = 0; i < 1000; ++i) ASSERT_EQ(::write(fds[1], line.data(), line.size()), 1001);
  ASSERT_EQ(::write(fds[1], "last\n", 5), 5);
  ::close(fds[1]);
  EXPECT_EQ(forwarder->finish(), "last");
}

// A pipe held open by something else than the child does not keep the
// forwarder waiting once it is told to finish.
TEST(StderrForwarderTest, FinishesWhileAnotherProcessHoldsThePipe) {
  core::prepare_process();
  // The shell starts a background sleep that inherits the stderr pipe, writes the sleep's pid as
  // its only line and exits. The pipe then stays open after the child has been waited for.
  auto child = core::Subprocess::spawn(
      "sh", {"-c", "sleep 30 & echo $! >&2; exit 0"},
      {.stdin_mode = core::Stdio::null, .stdout_mode = core::Stdio::null, .stderr_mode = core::Stdio::pipe});
  ASSERT_TRUE(child);
  testing::internal::CaptureStderr();
  auto forwarder = core::StderrForwarder::start(child->take_stderr());
  ASSERT_TRUE(forwarder);
  (void)child->wait();
  const std::string holder = forwarder->finish();
  testing::internal::GetCapturedStderr();
  // finish returns the pid line, and kill with signal 0 then shows that the holder is still alive,
  // so finish did not wait for the pipe to close.
  ASSERT_FALSE(holder.empty());
  const pid_t pid = std::stoi(holder);
  EXPECT_EQ(::kill(pid, 0), 0) << "the forwarder waited for the process that held the pipe";
  ::kill(pid, SIGKILL);
}

}  // namespace
