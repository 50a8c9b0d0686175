#pragma once
// The mechanism behind the command table: a command is its name, whether it
// runs inline on the caller's thread, and a type-erased body that reads the
// arguments in table order, runs the native operation and writes its result.

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.hpp"
#include "core/json_args.hpp"
#include "core/json_writer.hpp"
#include "lib/dispatch.hpp"

namespace lib {

struct Command {
  std::string_view name;
  bool runs_inline = false;
  std::function<void(std::string_view name, core::args::Payload&, const Caller&, Responder&)> run;
};

namespace detail {

template <class R>
void answer(Responder& responder, R&& result) {
  using T = std::decay_t<R>;
  if constexpr (core::is_result<T>::value) {
    if (!result.ok()) {
      responder.reject(result.error().message());
      return;
    }
    if constexpr (std::is_void_v<typename T::value_type>) {
      responder.resolve("null");
    } else {
      responder.resolve(core::to_json_text(result.value()));
    }
  } else {
    responder.resolve(core::to_json_text(result));
  }
}

template <class Arg>
core::Result<void> read_argument(core::args::ArgumentReader& reader, const Caller& caller, std::string_view key,
                                 Arg& out) {
  if constexpr (std::is_same_v<Arg, AppHandle>) {
    (void)reader;
    (void)key;
    out = caller.app;  // supplied by the shell, never read from the page
    return core::ok();
  } else {
    return reader.read(key, out);
  }
}

template <class R, class... A, std::size_t... I>
void run_with_arguments(R (*fn)(A...), const std::array<std::string_view, sizeof...(A)>& keys, std::string_view name,
                        core::args::Payload& payload, const Caller& caller, Responder& responder,
                        std::index_sequence<I...>) {
  core::args::ArgumentReader reader(name, payload);
  std::tuple<std::decay_t<A>...> values;
  core::Result<void> read = core::ok();
  // Table order; the first bad argument decides and nothing runs.
  ((read ? void(read = read_argument(reader, caller, keys[I], std::get<I>(values))) : void()), ...);
  // A command that reads no key refuses a broken body all the same.
  if (read) read = reader.check_text();
  if (!read) {
    responder.reject(read.error().message());
    return;
  }
  if constexpr (std::is_void_v<R>) {
    fn(std::move(std::get<I>(values))...);
    responder.resolve("null");
  } else {
    answer(responder, fn(std::move(std::get<I>(values))...));
  }
}

}  // namespace detail

// A command whose body runs on the command pool. `keys` are the bridge's
// argument keys in the order of the function's parameters ("app" for an
// AppHandle parameter, which the shell supplies).
template <class R, class... A, class... K>
Command task_command(std::string_view name, R (*fn)(A...), K... keys) {
  static_assert(sizeof...(A) == sizeof...(K), "one key per parameter");
  std::array<std::string_view, sizeof...(A)> key_list{std::string_view(keys)...};
  return Command{name, false,
                 [fn, key_list](std::string_view command, core::args::Payload& payload, const Caller& caller,
                                Responder& responder) {
                   detail::run_with_arguments(fn, key_list, command, payload, caller, responder,
                                              std::index_sequence_for<A...>{});
                 }};
}

// A command answered at once on the caller's thread, with nothing spawned.
template <class R, class... A, class... K>
Command inline_command(std::string_view name, R (*fn)(A...), K... keys) {
  Command command = task_command(name, fn, keys...);
  command.runs_inline = true;
  return command;
}

// Runs a command's body, turning any escaping fault into a rejection.
void run_guarded(const Command& command, core::args::Payload& payload, const Caller& caller, Responder& responder);

const std::vector<Command>& command_table();

// An exact-match index over a list of commands (whole name, case-sensitive).
class CommandIndex {
public:
  explicit CommandIndex(const std::vector<Command>& commands);
  const Command* find(std::string_view name) const;

private:
  std::unordered_map<std::string_view, const Command*> by_name_;
};

// dispatch() over another list of commands: tests and benchmarks register
// their own. Same rules: inline commands answer at once, others on the pool.
void dispatch_in(const CommandIndex& index, std::string_view command, core::args::Payload arguments, Caller caller,
                 ReplyFunction reply);

}  // namespace lib
