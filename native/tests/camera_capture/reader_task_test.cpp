// The reader task on its own: cancelling it while it hands a frame over, and
// a child that gives no picture in time, or stops giving them.

#include <atomic>
#include <future>

#include <gtest/gtest.h>

#include "camera_capture/testing.hpp"
#include "capture_test_support.hpp"

namespace {

using namespace capture_test;

using test_support::process_state;

TEST(ReaderTaskTest, CancelDuringHandOverKillsTheChildAtOnceAndStoresNothing) {
  auto child =
      core::Subprocess::spawn("sh", {"-c", "printf '\\377\\330frame\\377\\331'; exec sleep 30"},
                              core::SpawnOptions{.stdin_mode = core::Stdio::null, .stdout_mode = core::Stdio::pipe});
  ASSERT_TRUE(child);
  const int pid = child->pid();
  core::UniqueFd output = child->take_stdout();

  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<int> previews{0};
  camera_capture::FrameSink sink{
      [&entered, released](std::span<const std::uint8_t>) {
        entered.set_value();
        released.wait();  // a virtual camera that keeps the reader waiting
      },
      [&previews](std::span<const std::uint8_t>, const std::function<bool()>&) { ++previews; }};
  auto task = camera_capture::ReaderTask::start(std::move(output), std::move(*child), sink,
                                                camera_capture::PictureLimits{10s, 10s});
  ASSERT_TRUE(task);
  ASSERT_EQ(entered.get_future().wait_for(test_support::generous_deadline), std::future_status::ready);

  task->cancel();
  // Killed by the canceller while the reader still waits; reaped once it returns.
  EXPECT_TRUE(wait_until([&] { return process_state(pid) == 'Z'; })) << process_state(pid);
  EXPECT_FALSE(task->finished());
  release.set_value();
  EXPECT_TRUE(task->wait_finished(test_support::generous_deadline));
  EXPECT_EQ(process_state(pid), 0);
  EXPECT_EQ(previews.load(), 0);
}

// A child that prints `printed` and then sends nothing more.
core::Result<camera_capture::ReaderTask> start_on_silent_child(camera_capture::PictureLimits limits,
                                                               const std::string& printed = "") {
  auto child =
      core::Subprocess::spawn("sh", {"-c", "printf '" + printed + "'; exec sleep 30"},
                              core::SpawnOptions{.stdin_mode = core::Stdio::null, .stdout_mode = core::Stdio::pipe});
  if (!child) return std::move(child).error();
  core::UniqueFd output = child->take_stdout();
  camera_capture::FrameSink sink{[](std::span<const std::uint8_t>) {},
                                 [](std::span<const std::uint8_t>, const std::function<bool()>&) {}};
  return camera_capture::ReaderTask::start(std::move(output), std::move(*child), sink, limits);
}

TEST(ReaderTaskTest, NoPictureByTheDeadlineFailsTheSessionAndEndsTheChild) {
  auto task = start_on_silent_child({300ms, 10s});
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->wait_finished(test_support::generous_deadline));
  EXPECT_EQ(task->failure(), "no picture within 0.3 seconds");
  EXPECT_TRUE(live_children().empty());
  EXPECT_EQ(task->expect_end(), "no picture within 0.3 seconds") << "a stop afterwards learns of it";
}

// A frozen camera: pictures came, then none. The first picture's long limit
// no longer applies once one has come.
TEST(ReaderTaskTest, PicturesThatStopFailTheSessionAfterTheGapLimit) {
  auto task = start_on_silent_child({10s, 300ms}, "\\377\\330frame\\377\\331");
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->wait_finished(test_support::generous_deadline));
  EXPECT_EQ(task->failure(), "no picture for 0.3 seconds");
  EXPECT_TRUE(live_children().empty());
}

TEST(ReaderTaskTest, ACancelledSessionHasNotFailed) {
  auto task = start_on_silent_child({10s, 10s});
  ASSERT_TRUE(task);
  EXPECT_EQ(task->failure(), std::nullopt);
  task->cancel();
  EXPECT_TRUE(task->wait_finished(test_support::generous_deadline));
  EXPECT_EQ(task->failure(), std::nullopt);
  EXPECT_TRUE(live_children().empty());
}

}  // namespace
