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
    bool start_worker = false;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      // Every idle worker may already be promised to a queued job.
      if (idle_ < jobs_.size()) {
        start_worker = true;
        ++workers_;
      }
    }
    if (start_worker) {
      try {
        std::thread([this] { run_worker(); }).detach();
      } catch (const std::exception& e) {
        // Out of threads: the queued job runs on the next free worker instead.
        std::lock_guard lock(mutex_);
        --workers_;
        std::fprintf(stderr, "Failed to start a worker thread: %s\n", e.what());
      }
    } else {
      wake_.notify_one();
    }
  }

  std::size_t workers() {
    std::lock_guard lock(mutex_);
    return workers_;
  }

private:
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
  std::atomic<std::size_t> helpers_left{0};
  std::mutex mutex;
  std::condition_variable all_ended;
};

bool claim_place(SharedRun& run) {
  std::size_t left = run.helpers_left.load(std::memory_order_relaxed);
  do {
    if (left == 0) return false;
  } while (!run.helpers_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed));
  return true;
}

void invite_helpers(const std::shared_ptr<SharedRun>& run);

// Takes jobs until none is left, asking for more helpers after each.
void take_jobs(const std::shared_ptr<SharedRun>& shared) {
  SharedRun& run = *shared;
  for (;;) {
    std::size_t k = run.next.fetch_add(1, std::memory_order_relaxed);
    if (k >= run.count) return;
    (*run.job)(k);
    if (run.ended.fetch_add(1, std::memory_order_acq_rel) + 1 == run.count) {
      // Under the lock, so that the caller cannot miss it between its check
      // and its wait.
      std::lock_guard lock(run.mutex);
      run.all_ended.notify_all();
    }
    if (run.helpers_left.load(std::memory_order_relaxed) > 0) invite_helpers(shared);
  }
}

// Every taker asks for two more while there is work and room for them, so
// the wake-ups spread out as a tree instead of all costing the caller.
void invite_helpers(const std::shared_ptr<SharedRun>& run) {
  for (int i = 0; i < 2; ++i) {
    if (run->next.load(std::memory_order_relaxed) >= run->count || !claim_place(*run)) return;
    try {
      spawn_job([run] { take_jobs(run); });
    } catch (...) {
      return;  // no worker for it: the takers there are do the rest
    }
  }
}

}  // namespace

void run_parallel(std::size_t n, const std::function<void(std::size_t)>& job) {
  if (n == 0) return;
  static const std::size_t processors = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  auto run = std::make_shared<SharedRun>();
  run->job = &job;
  run->count = n;
  run->helpers_left = std::min(n, processors) - 1;
  // The caller asks the pool for helpers after its first job, so that even a
  // short run starts at once.
  take_jobs(run);
  std::unique_lock lock(run->mutex);
  run->all_ended.wait(lock, [&] { return run->ended.load(std::memory_order_acquire) == n; });
}

}  // namespace core
