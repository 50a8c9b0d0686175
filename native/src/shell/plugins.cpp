/*
 * Implements the shell's command modules and routes calls to them. route first asks Permissions
 * for the grant, then splits "plugin:module|command" and runs the first command whose module and
 * name match, passing it the shared Context. Commands read their arguments through ArgumentReader
 * and answer once through the responder. The opener's commands move the responder into a pool task
 * and answer later from that thread. Every file-access command refuses, and the built-in "app" and
 * "window" commands answer constant strings taken from the Context.
 */
#include "shell/plugins.hpp"

#include <fmt/format.h>
#include <gio/gio.h>

#include "core/glib_handle.hpp"
#include "core/json_writer.hpp"
#include "core/task_pool.hpp"
#include "shell/link_script.hpp"

namespace shell {
namespace {

// On failure this rejects with the reader's message, so a caller only returns when it gets false,
// and the responder is answered exactly once.
template <class T>
bool read_argument(core::args::ArgumentReader& reader, std::string_view key, T& out, lib::Responder& responder) {
  auto read = reader.read(key, out);
  if (!read) responder.reject(read.error().message());
  return read.ok();
}

// Runs the reader's check_text first and rejects with its message if it fails. Otherwise it
// answers the value as a JSON-quoted string.
PluginCommand constant_text(std::string (*value)(const Context&)) {
  return [value](const Context& context, std::string_view name, core::args::Payload& payload, const lib::Caller&,
                 lib::Responder& responder) {
    core::args::ArgumentReader reader(name, payload);
    if (auto checked = reader.check_text(); !checked) return responder.reject(checked.error().message());
    responder.resolve(core::json_quote(value(context)));
  };
}

// Launching a handler can wait on the desktop's services, so it runs on the pool.
void open_url_command(const Context& context, std::string_view name, core::args::Payload& payload, const lib::Caller&,
                      lib::Responder& responder) {
  std::string url;
  std::optional<std::string> with;
  core::args::ArgumentReader reader(name, payload);
  // The || stops at the first failed read, so at most one rejection is sent.
  if (!read_argument(reader, "url", url, responder) || !read_argument(reader, "with", with, responder)) return;
  if (with) {
    // Naming a program is not offered: only the desktop's default handler runs.
    responder.reject(fmt::format("Not allowed to open url {} with {}", url, *with));
    return;
  }
  // The responder is moved into the task, so the command returns at once. The copied shared_ptr
  // keeps the Permissions alive until the task ends.
  core::spawn([permissions = context.permissions, url = std::move(url), responder = std::move(responder)]() mutable {
    auto result = open_url(*permissions, url);
    // "null" is the JSON null value.
    if (result.ok()) responder.resolve("null");
    else responder.reject(result.error().message());
  });
}

// Shows the item's folder with the default handler for folders.
void reveal_item_command(const Context&, std::string_view name, core::args::Payload& payload, const lib::Caller&,
                         lib::Responder& responder) {
  std::string path;
  core::args::ArgumentReader reader(name, payload);
  if (!read_argument(reader, "path", path, responder)) return;
  core::spawn([path = std::move(path), responder = std::move(responder)]() mutable {
    // A relative or missing path is rejected before any launch is attempted.
    if (!g_path_is_absolute(path.c_str()) || !g_file_test(path.c_str(), G_FILE_TEST_EXISTS)) {
      responder.reject(fmt::format("path {} does not exist or is not absolute", path));
      return;
    }
    auto file = core::GObjectPtr<GFile>::adopt(g_file_new_for_path(path.c_str()));
    auto parent = core::GObjectPtr<GFile>::adopt(g_file_get_parent(file.get()));
    // g_file_get_parent returns NULL for the root, so "/" is shown as itself, while "/tmp/a.txt"
    // shows "/tmp".
    GFile* folder = parent ? parent.get() : file.get();
    core::GCharPtr uri(g_file_get_uri(folder));
    core::GErrorPtr error;
    if (g_app_info_launch_default_for_uri(uri.get(), nullptr, error.out())) responder.resolve("null");
    else responder.reject(fmt::format("cannot show {}: {}", path, core::message(error)));
  });
}

// None of the granted file-access permissions carries a path, so every path
// is outside the scope.
void fs_refused(const Context&, std::string_view name, core::args::Payload& payload, const lib::Caller&,
                lib::Responder& responder) {
  // The path is optional, so a call without one still reaches a rejection, only with the shorter
  // message.
  std::optional<std::string> path;
  core::args::ArgumentReader reader(name, payload);
  if (!read_argument(reader, "path", path, responder)) return;
  if (path) responder.reject(fmt::format("forbidden path: {}", *path));
  else responder.reject("forbidden path");
}

}  // namespace

core::Result<void> open_url(const Permissions& permissions, const std::string& url) {
  // The scope check comes before any launch, so an out-of-scope URL never reaches the desktop
  // handler.
  if (!permissions.url_in_scope(url)) return core::Error(fmt::format("Not allowed to open url {}", url));
  core::GErrorPtr error;
  if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, error.out()))
    return core::Error(fmt::format("Failed to open url {}: {}", url, core::message(error)));
  return core::ok();
}

Plugin opener_plugin() {
  // The link script becomes this plug-in's page_script.
  Plugin plugin{"opener", {}, std::string(link_script)};
  plugin.commands.emplace_back("open_url", open_url_command);
  plugin.commands.emplace_back("reveal_item_in_dir", reveal_item_command);
  return plugin;
}

Plugin fs_plugin() {
  Plugin plugin{"fs", {}, {}};
  // Only the granted commands: the grants refuse every other one before it could run.
  for (const char* name : {"mkdir", "exists", "read_dir", "read_file", "read_text_file", "read_text_file_lines",
                           "read_text_file_lines_next", "write_file", "open", "write", "create", "remove"})
    plugin.commands.emplace_back(name, fs_refused);
  return plugin;
}

std::vector<Plugin> builtin_modules() {
  Plugin app{"app", {}, {}};
  // The captureless lambdas convert to the function pointer that constant_text takes.
  app.commands.emplace_back("name", constant_text([](const Context& c) { return c.package.name; }));
  app.commands.emplace_back("version", constant_text([](const Context& c) { return c.package.version.text(); }));
  app.commands.emplace_back("identifier", constant_text([](const Context& c) { return c.config.identifier; }));
  app.commands.emplace_back("shell_version", constant_text([](const Context&) { return std::string(shell_version); }));
  // The page's document title never replaces the window's, so the configured
  // title is the window's title.
  Plugin window{"window", {}, {}};
  // make_context pushes exactly one window, so index 0 is the main window's configuration.
  window.commands.emplace_back("title", constant_text([](const Context& c) { return c.config.windows.at(0).title; }));
  return {std::move(app), std::move(window)};
}

PluginRouter::PluginRouter(std::shared_ptr<const Context> context, std::vector<Plugin> plugins)
    : context_(std::move(context)), plugins_(std::move(plugins)) {}

void PluginRouter::route(std::string_view command, core::args::Payload& payload, const lib::Caller& caller,
                         lib::Responder& responder) const {
  if (!context_->permissions->allows(command, caller)) {
    responder.reject(fmt::format("Command {} not allowed by ACL", command));
    return;
  }
  // allows has already matched the command against the grants, all of which begin with "plugin:",
  // so the prefix is there. For example, "plugin:app|name" splits into module "app" and name
  // "name".
  std::string_view rest = command.substr(std::string_view("plugin:").size());
  auto bar = rest.find('|');
  std::string_view module = rest.substr(0, bar);
  // Without a bar, the name is empty and matches no command, so the call ends as not found.
  std::string_view name = bar == std::string_view::npos ? std::string_view() : rest.substr(bar + 1);
  // "plugin:menu|new" is granted, but no menu module is registered here, so the loop finds nothing
  // and falls through to the not-found answer.
  for (const auto& plugin : plugins_) {
    if (plugin.name != module) continue;
    for (const auto& [command_name, run] : plugin.commands) {
      if (command_name == name) {
        run(*context_, command, payload, caller, responder);
        return;
      }
    }
  }
  // Granted, but not offered by this shell.
  responder.reject(lib::command_not_found(command));
}

}  // namespace shell
