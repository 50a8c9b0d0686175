#pragma once
// A small command list of every argument type, for dispatching in tests.

#include <future>
#include <fmt/format.h>
#include <string>

#include "lib/command.hpp"

namespace test_commands {

struct Reply {
  bool ok = false;
  std::string json;
};

// Dispatches and waits for the one answer.
inline Reply call(const lib::CommandIndex& index, std::string_view command, core::args::Payload payload) {
  auto promise = std::make_shared<std::promise<Reply>>();
  auto future = promise->get_future();
  lib::dispatch_in(index, command, std::move(payload), lib::Caller{}, [promise](bool ok, std::string json) {
    promise->set_value(Reply{ok, std::move(json)});
  });
  if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) return Reply{false, "timeout"};
  return future.get();
}

inline Reply call_json(const lib::CommandIndex& index, std::string_view command, std::string json) {
  return call(index, command, core::args::Payload::json(std::move(json)));
}

}  // namespace test_commands
