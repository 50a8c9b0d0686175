#pragma once
// The single entry through which every transport (the window's bridge, the
// headless test host, the tests) calls a command by name.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/json_args.hpp"

namespace lib {

using AppHandle = core::AppHandle;

// Who is calling: the transport fills this in itself, never from the page's
// arguments (a key "app" sent by the page is ignored). Both transports answer
// only their own page, so both pass the one window "main" and a local page;
// a call from another origin is refused before it reaches dispatch.
struct Caller {
  AppHandle app;
  std::string window = "main";
  // The call comes from the app's own page served from the embedded assets.
  bool local_page = true;
};

// Receives the answer of one call exactly once: ok with the result as JSON
// text, or not ok with the rejection (the error text as a JSON string).
using ReplyFunction = std::function<void(bool ok, std::string json)>;

// Answers a call exactly once. Dropping a responder that has not answered
// rejects the call, so no fault can leave a call unanswered.
class Responder {
public:
  explicit Responder(ReplyFunction reply) : reply_(std::move(reply)) {}
  Responder(Responder&& other) noexcept : reply_(std::move(other.reply_)) { other.reply_ = nullptr; }
  Responder& operator=(Responder&&) = delete;
  Responder(const Responder&) = delete;
  Responder& operator=(const Responder&) = delete;
  ~Responder();

  void resolve(std::string json);
  void reject(std::string_view error_text);
  bool answered() const { return !reply_; }

private:
  ReplyFunction reply_;
};

// Runs `command` with its arguments. "greet" and unknown names are answered
// before this returns, on the calling thread; every other command is answered
// later from the command pool. Nothing here blocks or takes a lock of the program.
void dispatch(std::string_view command, core::args::Payload arguments, Caller caller, ReplyFunction reply);

// "Command {} not found", with the name's bytes that are not UTF-8 replaced.
std::string command_not_found(std::string_view command);

// Takes the "plugin:..." names; the shell installs its plug-in router's route.
// Without one, such names are unknown commands.
using PluginHandler = std::function<void(std::string_view command, core::args::Payload&, const Caller&, Responder&)>;
void set_plugin_handler(PluginHandler handler);

}  // namespace lib
