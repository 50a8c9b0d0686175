/*
 * Routes a call by name. A "plugin:" name goes to the installed plugin handler when there is one.
 * Any other name is looked up in an index built once from the command table: inline commands run
 * at once, and the rest move into a task on the pool. Every path wraps the reply in a Responder,
 * which answers once, and run_guarded turns any thrown exception into a rejection.
 */
#include "lib/dispatch.hpp"

#include <fmt/format.h>

#include "core/guarded.hpp"
#include "core/json_writer.hpp"
#include "core/task_pool.hpp"
#include "core/text.hpp"
#include "lib/command.hpp"

namespace lib {
namespace {

core::Guarded<PluginHandler>& plugin_handler() {
  static auto* handler = new core::Guarded<PluginHandler>;
  return *handler;
}

}  // namespace

Responder::~Responder() {
  if (reply_) reject("command ended without an answer");
}

void Responder::resolve(std::string json) {
  if (!reply_) return;
  // The reply is taken out and cleared before it is called. During the callback, answered() is
  // already true, so a second answer or the destructor does nothing. Clearing explicitly is needed
  // because a moved-from std::function has an unspecified state.
  auto reply = std::move(reply_);
  reply_ = nullptr;
  reply(true, std::move(json));
}

void Responder::reject(std::string_view error_text) {
  if (!reply_) return;
  auto reply = std::move(reply_);
  reply_ = nullptr;
  reply(false, core::json_quote(error_text));
}

std::string command_not_found(std::string_view command) {
  // The name comes from the caller as it was sent; a reply carries only UTF-8.
  return fmt::format("Command {} not found", core::utf8_lossy(command));
}

void set_plugin_handler(PluginHandler handler) { *plugin_handler().lock() = std::move(handler); }

CommandIndex::CommandIndex(const std::vector<Command>& commands) {
  // Only pointers into `commands` are kept, so the list must outlive the index and never
  // reallocate.
  for (const auto& command : commands) by_name_.emplace(command.name, &command);
}

const Command* CommandIndex::find(std::string_view name) const {
  auto it = by_name_.find(name);
  return it == by_name_.end() ? nullptr : it->second;
}

void run_guarded(const Command& command, core::args::Payload& payload, const Caller& caller, Responder& responder) {
  try {
    command.run(command.name, payload, caller, responder);
  } catch (const std::exception& e) {
    responder.reject(fmt::format("command {} failed: {}", command.name, e.what()));
  } catch (...) {
    responder.reject(fmt::format("command {} failed", command.name));
  }
}

void dispatch(std::string_view command, core::args::Payload arguments, Caller caller, ReplyFunction reply) {
  static const auto* index = new CommandIndex(command_table());
  dispatch_in(*index, command, std::move(arguments), std::move(caller), std::move(reply));
}

void dispatch_in(const CommandIndex& index, std::string_view command, core::args::Payload arguments, Caller caller,
                 ReplyFunction reply) {
  Responder responder(std::move(reply));
  if (command.starts_with("plugin:")) {
    // The handler is copied while the lock is held and called after the lock is released. A
    // handler may then call set_plugin_handler without deadlocking. If no handler is installed,
    // the name falls through to the table lookup.
    PluginHandler handler = *plugin_handler().lock();
    if (handler) {
      handler(command, arguments, caller, responder);
      return;
    }
  }
  const Command* found = index.find(command);
  if (!found) {
    responder.reject(command_not_found(command));
    return;
  }
  if (found->runs_inline) {
    run_guarded(*found, arguments, caller, responder);
    return;
  }
  // The responder moves into the task. If the task is destroyed without running, the responder's
  // destructor still rejects the call. For dispatch_in, the caller's command list must outlive
  // every task it spawns.
  core::spawn([found, arguments = std::move(arguments), caller = std::move(caller),
               responder = std::move(responder)]() mutable { run_guarded(*found, arguments, caller, responder); });
}

}  // namespace lib
