/*
 * Tests that core::spawn starts every job without waiting for a free worker, even while earlier
 * jobs stay blocked. It also checks that a job which throws does not stop later jobs from running.
 */
#include "core/task_pool.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "wait/wait_until.hpp"

using test_support::generous_deadline;
using test_support::wait_until;

TEST(TaskPoolTest, BlockedJobsNeverDelayAnUnrelatedOne) {
  std::mutex held;
  std::unique_lock hold(held);
  std::atomic<int> started = 0, finished = 0;
  // Each of the 64 jobs blocks on the mutex this test holds. A pool with a fixed limit below 65
  // workers would therefore never reach the unrelated job.
  for (int i = 0; i < 64; ++i) {
    core::spawn([&] {
      ++started;
      std::lock_guard wait_for_it(held);
      ++finished;
    });
  }
  std::promise<void> unrelated;
  auto done = unrelated.get_future();
  core::spawn([&] { unrelated.set_value(); });
  // Finishes while all 64 still wait on the lock: no job waits for a free worker.
  EXPECT_EQ(done.wait_for(generous_deadline), std::future_status::ready);
  EXPECT_EQ(finished.load(), 0);
  // Sixty-four blocked jobs plus the unrelated one need at least 65 workers alive at the same
  // time.
  EXPECT_GE(core::pool_worker_count(), 65u);
  hold.unlock();
  EXPECT_TRUE(wait_until([&] { return finished.load() == 64; })) << finished.load();
}

TEST(TaskPoolTest, RunsMoveOnlyJobsAndSurvivesThrowingOnes) {
  std::promise<int> result;
  auto future = result.get_future();
  core::spawn([] { throw std::runtime_error("escaping"); });
  // The lambda owns a unique_ptr, so it can only be moved into the pool, never copied.
  core::spawn([value = std::make_unique<int>(42), &result]() mutable { result.set_value(*value); });
  ASSERT_EQ(future.wait_for(generous_deadline), std::future_status::ready);
  EXPECT_EQ(future.get(), 42);
}
