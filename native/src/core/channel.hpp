#pragma once
// A first-in first-out channel between threads, unbounded or keeping only its
// newest values (a send into a full one drops the oldest: for frames, where
// only the newest matter and a stalled reader must not make memory grow).
// - A send fails with "channel closed" once the receiver is gone.
// - The receiver drains what is queued, then sees the end once every sender is gone.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/error.hpp"

namespace core {

enum class TryReceive { value, empty, disconnected };

namespace detail {
template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> queue;
  std::size_t capacity = std::numeric_limits<std::size_t>::max();
  std::size_t senders = 1;
  bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { drop(); }

  // Never waits for room: a full channel gives up its oldest value instead.
  Result<void> send(T value) const {
    if (!state_) return Error("channel closed");
    std::optional<T> dropped;  // freed outside the lock
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return Error("channel closed");
      if (state_->queue.size() >= state_->capacity) {
        dropped = std::move(state_->queue.front());
        state_->queue.pop_front();
      }
      state_->queue.push_back(std::move(value));
    }
    state_->changed.notify_one();
    return ok();
  }

private:
  void drop() noexcept {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->changed.notify_all();
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
public:
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits for the next value; nullopt once every sender is gone and the queue is empty.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock, [&] { return !state_->queue.empty() || state_->senders == 0; });
    return pop_locked();
  }

  // Values waiting now (for tests and benchmarks).
  std::size_t queued() const {
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

  TryReceive try_receive(T& out) {
    std::lock_guard lock(state_->mutex);
    if (!state_->queue.empty()) {
      out = std::move(state_->queue.front());
      state_->queue.pop_front();
      return TryReceive::value;
    }
    return state_->senders == 0 ? TryReceive::disconnected : TryReceive::empty;
  }

  // As try_receive, but waits until `deadline` for a value to come.
  template <class TimePoint>
  TryReceive receive_until(T& out, TimePoint deadline) {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait_until(lock, deadline, [&] { return !state_->queue.empty() || state_->senders == 0; });
    if (!state_->queue.empty()) {
      out = std::move(state_->queue.front());
      state_->queue.pop_front();
      return TryReceive::value;
    }
    return state_->senders == 0 ? TryReceive::disconnected : TryReceive::empty;
  }

  // Closes the channel for senders now; queued values are dropped.
  void close() noexcept {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

private:
  std::optional<T> pop_locked() {
    if (state_->queue.empty()) return std::nullopt;
    T value = std::move(state_->queue.front());
    state_->queue.pop_front();
    return value;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// A channel that holds at most `newest` values, dropping the oldest for a new one.
template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel_keeping_newest(std::size_t newest) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->capacity = newest;
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace core
