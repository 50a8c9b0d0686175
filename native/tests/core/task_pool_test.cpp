#include "core/task_pool.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(TaskPoolTest, BlockedJobsNeverDelayAnUnrelatedOne) {
  std::mutex held;
  std::unique_lock hold(held);
  std::atomic<int> started = 0, finished = 0;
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
  EXPECT_EQ(done.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(finished.load(), 0);
  EXPECT_GE(core::pool_worker_count(), 65u);
  hold.unlock();
  for (int i = 0; i < 500 && finished.load() < 64; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(finished.load(), 64);
}

TEST(TaskPoolTest, RunsMoveOnlyJobsAndSurvivesThrowingOnes) {
  std::promise<int> result;
  auto future = result.get_future();
  core::spawn([] { throw std::runtime_error("escaping"); });
  core::spawn([value = std::make_unique<int>(42), &result]() mutable { result.set_value(*value); });
  ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(future.get(), 42);
}

TEST(TaskPoolTest, RunParallelRunsEveryJobOnceAndReturnsWhenAllHaveEnded) {
  // Far more jobs than threads, each counted where it ran.
  constexpr std::size_t jobs = 5000;
  std::vector<int> runs(jobs, 0);
  core::run_parallel(jobs, [&](std::size_t k) { runs[k] += 1; });
  EXPECT_EQ(std::count(runs.begin(), runs.end(), 1), static_cast<std::ptrdiff_t>(jobs));

  // Calls so short that the caller does everything: workers that wake late
  // find nothing to take and must not touch the ended call's state.
  for (int round = 0; round < 500; ++round) {
    std::array<int, 3> local{};
    core::run_parallel(local.size(), [&](std::size_t k) { local[k] = round; });
    ASSERT_EQ(local, (std::array<int, 3>{round, round, round}));
  }
  core::run_parallel(0, [](std::size_t) { FAIL(); });
}

TEST(TaskPoolTest, RunParallelSharesTheJobsWithPoolWorkers) {
  if (std::thread::hardware_concurrency() < 2) GTEST_SKIP() << "one processor: the caller runs every job";
  // The caller runs the first job before it asks for helpers; every later
  // job waits until two threads have taken jobs, which only ends if a worker
  // joins the caller.
  std::mutex mutex;
  std::set<std::thread::id> takers;
  auto takers_seen = [&] {
    std::lock_guard lock(mutex);
    return takers.size();
  };
  core::run_parallel(8, [&](std::size_t k) {
    {
      std::lock_guard lock(mutex);
      takers.insert(std::this_thread::get_id());
    }
    for (int i = 0; k > 0 && i < 1000 && takers_seen() < 2; ++i) std::this_thread::sleep_for(10ms);
  });
  EXPECT_GE(takers_seen(), 2u);
}
