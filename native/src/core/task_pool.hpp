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

// Runs job(0) .. job(n - 1), each exactly once, and returns when all have
// ended. The calling thread starts taking jobs at once; pool workers (at most
// one per processor) join as they wake and take what is left, so a worker
// slow to wake never holds the call up. Cut the work into many more jobs than
// there are processors. The jobs must not throw.
void run_parallel(std::size_t n, const std::function<void(std::size_t)>& job);

// How many jobs of about `piece` units to cut `length` units into: at least one.
std::size_t pieces_for(std::size_t length, std::size_t piece);

// Workers that exist now, busy or idle (for tests and benchmarks).
std::size_t pool_worker_count();

}  // namespace core
