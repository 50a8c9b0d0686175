#include "lib/dispatch.hpp"

#include <fmt/format.h>
#include <mutex>
#include <unordered_map>

#include "core/json_writer.hpp"
#include "core/task_pool.hpp"
#include "lib/command.hpp"

namespace lib {
namespace {

std::mutex router_mutex;
PluginRouter& plugin_router() {
  static PluginRouter* router = new PluginRouter;
  return *router;
}

}  // namespace

Responder::~Responder() {
  if (reply_) reject("command ended without an answer");
}

void Responder::resolve(std::string json) {
  if (!reply_) return;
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

void set_plugin_router(PluginRouter router) {
  std::lock_guard lock(router_mutex);
  plugin_router() = std::move(router);
}

const Command* find_command(std::string_view name) {
  static const auto* index = [] {
    auto* map = new std::unordered_map<std::string_view, const Command*>;
    for (const auto& command : command_table()) map->emplace(command.name, &command);
    return map;
  }();
  auto it = index->find(name);
  return it == index->end() ? nullptr : it->second;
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
  Responder responder(std::move(reply));
  if (command.starts_with("plugin:")) {
    PluginRouter router;
    {
      std::lock_guard lock(router_mutex);
      router = plugin_router();
    }
    if (router) {
      router(command, arguments, caller, responder);
      return;
    }
  }
  const Command* found = find_command(command);
  if (!found) {
    responder.reject(fmt::format("Command {} not found", command));
    return;
  }
  if (found->runs_inline) {
    run_guarded(*found, arguments, caller, responder);
    return;
  }
  core::spawn([found, arguments = std::move(arguments), caller = std::move(caller),
               responder = std::move(responder)]() mutable { run_guarded(*found, arguments, caller, responder); });
}

}  // namespace lib
