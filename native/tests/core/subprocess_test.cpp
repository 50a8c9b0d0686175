/*
 * Tests core::Subprocess by starting real system programs and reading their output through pipes
 * taken from the child. Each test checks one behaviour. These are: arguments passed with no shell,
 * start errors given as system text, wiring of stdin, stdout and the null device, a reset of
 * SIGPIPE in the child, kill-and-reap when the owner is destroyed, status descriptions, try_wait,
 * and that no descriptor beyond the three standard ones is inherited. The suite runs
 * core::prepare_process once, before the first test starts any child.
 */
#include "core/subprocess.hpp"

#include <fcntl.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/process_setup.hpp"

namespace {

// Reads until read_some returns 0 or fails and returns what it has gathered so far. A read error
// therefore looks like an early end of output, and callers detect it only by comparing the text.
std::string read_all(int fd) {
  std::string out;
  std::uint8_t buffer[4096];
  for (;;) {
    auto n = core::read_some(fd, buffer);
    if (!n.ok() || n.value() == 0) return out;
    out.append(reinterpret_cast<char*>(buffer), n.value());
  }
}

// Signal 0 sends nothing and only checks that the pid exists. Any failure other than ESRCH, such
// as a permission error, still means the process is there. A zombie also counts as existing, which
// is what the release test depends on.
bool process_exists(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

class SubprocessTest : public testing::Test {
protected:
  static void SetUpTestSuite() { core::prepare_process(); }
};

TEST_F(SubprocessTest, RunsTheProgramFromThePathWithArgumentsAndNoShell) {
  // The arguments hold a semicolon and a $HOME that a shell would act on. Getting them back
  // exactly, joined by the "%s|%s" format, shows that printf received them as literal argument
  // strings.
  auto child =
      core::Subprocess::spawn("printf", {"%s|%s", "a b; echo no", "$HOME"}, {.stdout_mode = core::Stdio::pipe});
  ASSERT_TRUE(child.ok()) << child.error().message();
  auto out = child->take_stdout();
  // read_all returns at end of file, which arrives once the child exits and its write end of the
  // pipe is closed. That is why reading before wait does not hang.
  EXPECT_EQ(read_all(out.get()), "a b; echo no|$HOME");
  auto status = child->wait();
  ASSERT_TRUE(status.ok());
  EXPECT_TRUE(status->success());
  EXPECT_EQ(status->describe(), "exit status: 0");
}

TEST_F(SubprocessTest, AFailedStartReportsTheSystemsErrorText) {
  // The program name is chosen so the path search finds nothing. The error message is the plain
  // system text for a missing file, with no prefix added by spawn.
  auto child = core::Subprocess::spawn("quorvelle-no-such-program", {});
  ASSERT_FALSE(child.ok());
  EXPECT_EQ(child.error().message(), "No such file or directory");
}

TEST_F(SubprocessTest, PipesStandardInputAndDiscardsToDevNull) {
  auto child = core::Subprocess::spawn(
      "sh", {"-c", "cat; echo err >&2"},
      {.stdin_mode = core::Stdio::pipe, .stdout_mode = core::Stdio::pipe, .stderr_mode = core::Stdio::null});
  ASSERT_TRUE(child.ok());
  auto in = child->take_stdin();
  auto out = child->take_stdout();
  std::string_view text = "through the pipe";
  // write_all takes a span of bytes, so the characters of the text are viewed as uint8_t in place.
  ASSERT_TRUE(core::write_all(in.get(), {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}).ok());
  // Closing the write end is what lets cat see end of input and exit. Without this reset the read
  // below would wait forever.
  in.reset();
  // The echo to stderr went to the null device, so only cat's copy of the input reaches the stdout
  // pipe.
  EXPECT_EQ(read_all(out.get()), text);
  EXPECT_TRUE(child->wait()->success());
}

TEST_F(SubprocessTest, TheChildGetsDefaultSigpipeHandlingBack) {
  // The parent ignores SIGPIPE; the child's ignored-signal mask must not carry it.
  auto child = core::Subprocess::spawn("grep", {"^SigIgn", "/proc/self/status"}, {.stdout_mode = core::Stdio::pipe});
  ASSERT_TRUE(child.ok());
  auto out = child->take_stdout();
  std::string line = read_all(out.get());
  ASSERT_THAT(line, testing::StartsWith("SigIgn:"));
  // After the seven characters of "SigIgn:", stoull skips the whitespace and parses the hex mask.
  // Bit n-1 stands for signal n, so SIGPIPE is tested at bit SIGPIPE - 1.
  unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << line;
  (void)child->wait();
}

TEST_F(SubprocessTest, ReleasingARunningChildKillsAndReapsIt) {
  pid_t pid;
  {
    auto child = core::Subprocess::spawn("sleep", {"30"});
    ASSERT_TRUE(child.ok());
    pid = child->pid();
    // The child is alive here. Leaving the block destroys the Subprocess, and the check after the
    // block expects ESRCH. That only holds if destruction both killed the child and waited for it.
    ASSERT_TRUE(process_exists(pid));
  }
  // Reaped, not a zombie: the pid no longer exists at all.
  EXPECT_FALSE(process_exists(pid));
}

TEST_F(SubprocessTest, ExitCodesAndSignalsAreDescribed) {
  auto exits = core::Subprocess::spawn("sh", {"-c", "exit 3"});
  ASSERT_TRUE(exits.ok());
  // A normal exit is described as "exit status: " followed by the code.
  EXPECT_EQ(exits->wait()->describe(), "exit status: 3");

  auto sleeper = core::Subprocess::spawn("sleep", {"30"});
  ASSERT_TRUE(sleeper.ok());
  // kill runs on a second thread while this thread is blocked in wait, so one Subprocess is used
  // from two threads at once. The lambda captures sleeper by reference, and join comes before
  // sleeper is touched again here.
  std::thread killer([&] { sleeper->kill(); });
  auto status = sleeper->wait();
  killer.join();
  ASSERT_TRUE(status.ok());
  // A death by signal is described with its number and name, and success() is false for it.
  EXPECT_EQ(status->describe(), "signal: 9 (SIGKILL)");
  EXPECT_FALSE(status->success());
  // After reaping, a kill is harmless and wait answers the same status again.
  sleeper->kill();
  EXPECT_EQ(sleeper->wait()->describe(), "signal: 9 (SIGKILL)");
}

TEST_F(SubprocessTest, TryWaitReportsRunningThenExited) {
  // `read line` keeps sh blocked on its stdin, so the child is certainly still running at the
  // first try_wait. For a running child, try_wait returns nullopt.
  auto child = core::Subprocess::spawn("sh", {"-c", "read line"}, {.stdin_mode = core::Stdio::pipe});
  ASSERT_TRUE(child.ok());
  EXPECT_EQ(child->try_wait(), std::nullopt);
  // Dropping the taken stdin closes the pipe, so read sees end of input and sh exits.
  child->take_stdin().reset();
  (void)child->wait();
  // Once wait has reaped the child, try_wait keeps returning a status instead of nullopt, and
  // reaped() reports true.
  ASSERT_TRUE(child->try_wait().has_value());
  EXPECT_TRUE(child->reaped());
}

TEST_F(SubprocessTest, TheChildGetsOnlyItsThreeStandardStreams) {
  // Opened the way other code in the process may open files: without
  // close-on-exec, at a number no child would reach by itself.
  core::UniqueFd inherited(::fcntl(::open("/dev/null", O_RDONLY | O_CLOEXEC), F_DUPFD, 100));
  ASSERT_TRUE(inherited);
  auto child = core::Subprocess::spawn("ls", {"/proc/self/fd"}, {.stdout_mode = core::Stdio::pipe});
  ASSERT_TRUE(child.ok()) << child.error().message();
  auto out = child->take_stdout();
  std::string listing;
  std::uint8_t buffer[512];
  for (;;) {
    auto count = core::read_some(out.get(), buffer);
    // Unlike read_all, this loop fails the test on a read error instead of treating the error as
    // the end of the listing.
    ASSERT_TRUE(count.ok());
    if (*count == 0) break;
    listing.append(reinterpret_cast<const char*>(buffer), *count);
  }
  ASSERT_TRUE(child->wait()->success());
  // 3 is the listing's own handle on the folder it lists.
  EXPECT_EQ(listing, "0\n1\n2\n3\n");
}

}  // namespace
