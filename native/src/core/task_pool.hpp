#pragma once
// The command pool: every spawned job runs at once on a worker of its own.
// When every worker is busy a new one is started, so a job never waits for
// another job to finish (commands hold locks across pauses of seconds).
// Workers that stay idle for a while end by themselves.

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace core {

void spawn_job(std::function<void()> job);

// Accepts move-only callables too.
template <class F>
void spawn(F&& f) {
  using Fn = std::decay_t<F>;
  if constexpr (std::is_copy_constructible_v<Fn>) {
    spawn_job(std::function<void()>(std::forward<F>(f)));
  } else {
    auto shared = std::make_shared<Fn>(std::forward<F>(f));
    spawn_job([shared] { (*shared)(); });
  }
}

// Runs job(0) .. job(n - 1) at the same time, job 0 on the calling thread,
// and returns once all have ended. For splitting one piece of work over the
// cores; the jobs must not throw.
void run_together(std::size_t n, const std::function<void(std::size_t)>& job);

// How many parts to split `length` units of work into for run_together: one
// per `part` units, at most one per processor (and 16).
std::size_t parts_for(std::size_t length, std::size_t part);

// Workers that exist now, busy or idle (for tests and benchmarks).
std::size_t pool_worker_count();

}  // namespace core
