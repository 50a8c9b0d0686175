#pragma once
// Calls a command through the dispatcher, as a transport does, and waits for
// its answer: for tests and benchmarks. A call left unanswered past the
// deadline comes back rejected with "no answer", so the test fails on it.

#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>

#include "lib/command.hpp"
#include "lib/dispatch.hpp"
#include "wait/wait_until.hpp"

namespace command_call {

struct Reply {
  bool ok = false;
  std::string json;  // the result, or the error text as a JSON string

  friend bool operator==(const Reply&, const Reply&) = default;
  friend void PrintTo(const Reply& reply, std::ostream* os) { *os << (reply.ok ? "ok " : "rejected ") << reply.json; }
};

// Runs `dispatch` with a reply function and waits for the one answer. The
// promise is shared: an answer after the deadline must still find it.
template <class Dispatch>
Reply await_reply(Dispatch&& dispatch) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto answer = promise->get_future();
  dispatch([promise](bool ok, std::string json) { promise->set_value({ok, std::move(json)}); });
  if (answer.wait_for(test_support::generous_deadline) != std::future_status::ready) {
    return {false, "\"no answer\""};
  }
  return answer.get();
}

inline Reply call(std::string_view command, std::string arguments = "{}", lib::Caller caller = {}) {
  return await_reply([&](lib::ReplyFunction reply) {
    lib::dispatch(command, core::args::Payload::json(std::move(arguments)), std::move(caller), std::move(reply));
  });
}

// The same through a command list of the test's own.
inline Reply call_in(const lib::CommandIndex& index, std::string_view command, core::args::Payload payload) {
  return await_reply([&](lib::ReplyFunction reply) {
    lib::dispatch_in(index, command, std::move(payload), lib::Caller{}, std::move(reply));
  });
}
inline Reply call_in(const lib::CommandIndex& index, std::string_view command, std::string arguments) {
  return call_in(index, command, core::args::Payload::json(std::move(arguments)));
}

}  // namespace command_call
