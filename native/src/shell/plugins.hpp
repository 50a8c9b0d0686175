#pragma once
// The shell's own command modules and its two plug-ins, reached by names of
// the form "plugin:module|command" through the grants of the main window.

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.hpp"
#include "core/json_args.hpp"
#include "lib/dispatch.hpp"
#include "shell/context.hpp"

namespace shell {

// One command of a module; runs on the dispatching thread and answers through
// the responder (possibly later, from the command pool).
using PluginCommand = std::function<void(const Context&, std::string_view name, core::args::Payload&,
                                         const lib::Caller&, lib::Responder&)>;

struct Plugin {
  std::string name;  // the module part of "plugin:module|command"
  std::vector<std::pair<std::string, PluginCommand>> commands;
  std::string page_script;  // injected into the top frame before the page's own scripts, or empty
};

// The URL opener: "open_url" and "reveal_item_in_dir", and its link script.
Plugin opener_plugin();
// File access: its granted commands exist and are refused by its empty path scope.
Plugin fs_plugin();
// The shell's built-in modules: "app" (name, version, identifier, the shell's
// version) and "window" (title).
std::vector<Plugin> builtin_modules();

// Routes one "plugin:" call: the grant check first, then the module's command.
class PluginRouter {
public:
  PluginRouter(std::shared_ptr<const Context> context, std::vector<Plugin> plugins);
  void route(std::string_view command, core::args::Payload& payload, const lib::Caller& caller,
             lib::Responder& responder) const;

private:
  std::shared_ptr<const Context> context_;
  std::vector<Plugin> plugins_;
};

// Opens an address with the desktop's default handler for its scheme, after
// the opener's scope check; the error text on refusal or failure.
core::Result<void> open_url(const Permissions& permissions, const std::string& url);

}  // namespace shell
