#include "core/task_pool.hpp"

#include <algorithm>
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

std::size_t parts_for(std::size_t length, std::size_t part) {
  static const std::size_t processors = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16);
  return std::clamp<std::size_t>(length / std::max<std::size_t>(part, 1), 1, processors);
}

void run_together(std::size_t n, const std::function<void(std::size_t)>& job) {
  if (n == 0) return;
  // Counted under the lock and signalled while holding it, so that no job
  // still touches these once the wait below has seen the count reach zero.
  std::mutex mutex;
  std::condition_variable all_done;
  std::size_t running = n;
  auto finished = [&] {
    std::lock_guard lock(mutex);
    if (--running == 0) all_done.notify_all();
  };
  std::size_t started = 1;
  try {
    for (; started < n; ++started) {
      spawn_job([&job, &finished, k = started] {
        job(k);
        finished();
      });
    }
  } catch (...) {
    // No thread for the rest: they run here.
  }
  for (std::size_t k = started; k < n; ++k) {
    job(k);
    finished();
  }
  job(0);
  finished();
  std::unique_lock lock(mutex);
  all_done.wait(lock, [&] { return running == 0; });
}

}  // namespace core
