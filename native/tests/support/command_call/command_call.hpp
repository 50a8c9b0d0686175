#pragma once
// Calls a command through the dispatcher, as a transport does, and waits for
// its answer: for tests and benchmarks.

#include <future>
#include <ostream>
#include <string>
#include <string_view>

#include "lib/dispatch.hpp"

namespace command_call {

struct Reply {
  bool ok = false;
  std::string json;  // the result, or the error text as a JSON string

  friend bool operator==(const Reply&, const Reply&) = default;
  friend void PrintTo(const Reply& reply, std::ostream* os) {
    *os << (reply.ok ? "ok " : "rejected ") << reply.json;
  }
};

inline Reply call(std::string_view command, std::string arguments, lib::Caller caller = {}) {
  std::promise<Reply> promise;
  auto answer = promise.get_future();
  lib::dispatch(command, core::args::Payload::json(std::move(arguments)), std::move(caller),
                [&promise](bool ok, std::string json) { promise.set_value({ok, std::move(json)}); });
  return answer.get();
}

}  // namespace command_call
