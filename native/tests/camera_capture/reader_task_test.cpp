// The reader task on its own: cancelling it while it hands a frame over.

#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "camera_capture/reader_task.hpp"
#include "capture_test_support.hpp"

namespace {

using namespace capture_test;

// The process state letter of /proc/<pid>/stat, or "" once it is gone.
std::string process_state(int pid) {
  std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  auto close = stat.rfind(')');
  return close == std::string::npos || close + 2 >= stat.size() ? "" : stat.substr(close + 2, 1);
}

TEST(ReaderTaskTest, CancelDuringHandOverKillsTheChildAtOnceAndStoresNothing) {
  auto child = core::Subprocess::spawn("sh", {"-c", "printf '\\377\\330frame\\377\\331'; exec sleep 30"},
                                       core::SpawnOptions{.stdin_mode = core::Stdio::null,
                                                          .stdout_mode = core::Stdio::pipe});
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
  auto task = camera_capture::ReaderTask::start(std::move(output), std::move(*child), sink);
  ASSERT_TRUE(task);
  ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);

  task->cancel();
  // Killed by the canceller while the reader still waits; reaped once it returns.
  EXPECT_TRUE(eventually([&] { return process_state(pid) == "Z"; })) << process_state(pid);
  EXPECT_FALSE(task->finished());
  release.set_value();
  EXPECT_TRUE(task->wait_finished(5000ms));
  EXPECT_EQ(process_state(pid), "");
  EXPECT_EQ(previews.load(), 0);
}

}  // namespace
