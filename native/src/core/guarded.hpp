#pragma once
// A value behind a mutex (every process-wide slot and the values a thread
// shares with its owner) and a value behind a read-write lock (the records the
// streaming task shares with the commands).

#include <mutex>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace core {

template <class T>
class Guarded {
public:
  class Locked {
  public:
    Locked(std::unique_lock<std::mutex> lock, T& value) : lock_(std::move(lock)), value_(&value) {}
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }

  private:
    std::unique_lock<std::mutex> lock_;
    T* value_;
  };

  template <class... A>
  explicit Guarded(A&&... args) : value_(std::forward<A>(args)...) {}

  Locked lock() { return Locked(std::unique_lock(mutex_), value_); }
  // Never waits: nullopt while someone else holds the lock.
  std::optional<Locked> try_lock() {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return std::nullopt;
    return Locked(std::move(lock), value_);
  }

private:
  std::mutex mutex_;
  T value_;
};

template <class T>
class Shared {
public:
  T read() const {
    std::shared_lock lock(mutex_);
    return value_;
  }
  // Runs `change` on the value under the write lock and returns its result.
  template <class F>
  decltype(auto) write(F&& change) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(change)(value_);
  }

private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

}  // namespace core
