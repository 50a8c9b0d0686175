#include "core/task_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include "core/console.hpp"

namespace core {
namespace {

using namespace std::chrono_literals;
constexpr auto idle_lifetime = 30s;

class TaskPool {
public:
  void spawn(std::function<void()> job) {
    bool start = false;
    {
      std::lock_guard lock(mutex_);
      jobs_.push_back(std::move(job));
      // Every idle worker may already be promised to a queued job.
      start = idle_ < jobs_.size();
      if (start) ++workers_;
    }
    if (start) start_worker();
    else wake_.notify_one();
  }

  std::size_t workers() {
    std::lock_guard lock(mutex_);
    return workers_;
  }

private:
  // Out of threads, the queued job runs on the next free worker instead.
  void start_worker() {
    try {
      std::thread([this] { run_worker(); }).detach();
    } catch (const std::exception& e) {
      std::lock_guard lock(mutex_);
      --workers_;
      print_err(std::string("Failed to start a worker thread: ") + e.what());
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

}  // namespace core
