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

// Workers that exist now, busy or idle (for tests and benchmarks).
std::size_t pool_worker_count();

}  // namespace core
