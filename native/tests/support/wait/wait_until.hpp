#pragma once
// Waiting for a condition in a test. One deadline for every wait: it only
// matters when something is wrong, and a loaded machine (the whole suite in
// parallel, the sanitizers, the real ffmpeg) is slow far beyond any estimate.

#include <chrono>
#include <thread>

namespace test_support {

inline constexpr std::chrono::seconds generous_deadline{30};

// Polls `condition` until it holds (true) or `limit` has passed (false). Only
// a wait that must outlast a deadline of its own (a page script that waits
// in the page) gives a longer limit; every other wait takes the shared one.
template <class Condition>
bool wait_until(Condition&& condition, std::chrono::milliseconds limit = generous_deadline) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace test_support
