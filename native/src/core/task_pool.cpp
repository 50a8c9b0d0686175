#include "core/task_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace core {
namespace {

using namespace std::chrono_literals;
constexpr auto idle_lifetime = 30s;

class TaskPool {
public:
  void spawn(std::function<void()> job) {
    std::size_t to_start = 0;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      to_start = claim_new_workers(1);
    }
    start_workers(to_start);
    if (to_start == 0) wake_.notify_one();
  }

  // `count` runs of `job`, with a single wake-up call for all of them: on some
  // virtual machines each call can stall the caller for a while.
  void spawn_many(std::size_t count, const std::function<void()>& job) {
    std::size_t to_start = 0;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < count; ++i) jobs_.push_back(job);
      to_start = claim_new_workers(count);
    }
    start_workers(to_start);
    if (to_start < count) wake_.notify_all();
  }

  std::size_t workers() {
    std::lock_guard lock(mutex_);
    return workers_;
  }

private:
  // Under the lock, after `added` jobs were queued: how many new workers they
  // need, already counted. Every idle worker may be promised to a queued job.
  std::size_t claim_new_workers(std::size_t added) {
    if (idle_ >= jobs_.size()) return 0;
    const std::size_t wanted = std::min(added, jobs_.size() - idle_);
    workers_ += wanted;
    return wanted;
  }

  // Starts the workers claim_new_workers counted. Out of threads, the queued
  // jobs run on the next free worker instead.
  void start_workers(std::size_t count) {
    for (std::size_t started = 0; started < count; ++started) {
      try {
        std::thread([this] { run_worker(); }).detach();
      } catch (const std::exception& e) {
        std::lock_guard lock(mutex_);
        workers_ -= count - started;
        std::fprintf(stderr, "Failed to start a worker thread: %s\n", e.what());
        return;
      }
    }
  }

  void run_worker() {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (jobs_.empty()) {
        ++idle_;
        bool woken = wake_.wait_for(lock, idle_lifetime, [&] { return !jobs_.empty(); });
        --idle_;
        if (!woken) {
          --workers_;
          return;
        }
      }
      auto job = std::move(jobs_.front());
      jobs_.pop_front();
      lock.unlock();
      try {
        job();
      } catch (...) {
        // A job reports its own failures; nothing may escape the thread.
      }
      job = nullptr;
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> jobs_;
  std::size_t idle_ = 0;
  std::size_t workers_ = 0;
};

// Never destroyed: detached workers may still run while the process exits.
TaskPool& pool() {
  static TaskPool* instance = new TaskPool;
  return *instance;
}

}  // namespace

void spawn_job(std::function<void()> job) { pool().spawn(std::move(job)); }

std::size_t pool_worker_count() { return pool().workers(); }

std::size_t pieces_for(std::size_t length, std::size_t piece) {
  piece = std::max<std::size_t>(piece, 1);
  return std::max<std::size_t>((length + piece - 1) / piece, 1);
}

namespace {

// What the takers of one run_parallel call share. Workers that wake after the
// last job was taken still hold it, so it outlives the call; `job` is only
// touched by a taker that got a job, which the call waits for.
struct SharedRun {
  const std::function<void(std::size_t)>* job = nullptr;
  std::size_t count = 0;
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> ended{0};
  std::mutex mutex;
  std::condition_variable all_ended;
};

// Runs the next job, if one is left.
bool take_job(SharedRun& run) {
  std::size_t k = run.next.fetch_add(1, std::memory_order_relaxed);
  if (k >= run.count) return false;
  (*run.job)(k);
  if (run.ended.fetch_add(1, std::memory_order_acq_rel) + 1 == run.count) {
    // Under the lock, so that the caller cannot miss it between its check
    // and its wait.
    std::lock_guard lock(run.mutex);
    run.all_ended.notify_all();
  }
  return true;
}

void take_jobs(SharedRun& run) {
  while (take_job(run)) {
  }
}

}  // namespace

void run_parallel(std::size_t n, const std::function<void(std::size_t)>& job) {
  if (n == 0) return;
  static const std::size_t processors = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  auto run = std::make_shared<SharedRun>();
  run->job = &job;
  run->count = n;
  // The caller starts at once; the helpers are asked for together, once.
  take_job(*run);
  if (n > 1) {
    try {
      pool().spawn_many(std::min(n, processors) - 1, [run] { take_jobs(*run); });
    } catch (...) {
      // No helpers: the caller does it all.
    }
    take_jobs(*run);
  }
  std::unique_lock lock(run->mutex);
  run->all_ended.wait(lock, [&] { return run->ended.load(std::memory_order_acquire) == n; });
}

}  // namespace core
