#pragma once
// The desktop shell: the builder that start-up assembles, the application it
// builds (event loop, main window, web view, asset scheme, bridge transport)
// and the creation of the application context on a thread of its own.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "lib/dispatch.hpp"
#include "shell/context.hpp"
#include "shell/plugins.hpp"

namespace shell {

// The scheme of the app's own page and its origin.
inline constexpr std::string_view app_scheme = "quorvelle";
inline constexpr std::string_view app_origin = "quorvelle://localhost";

using InvokeHandler = void (*)(std::string_view command, core::args::Payload arguments, lib::Caller caller,
                               lib::ReplyFunction reply);
using SetupHook = std::function<void(const lib::AppHandle&)>;
// Test builds watch the transport through this; the shipped program sets none.
using TraceFunction = std::function<void(std::string_view event, std::string_view detail)>;

class Builder {
public:
  Builder& plugin(Plugin plugin);
  // Without a handler, no command of the application is answered.
  Builder& invoke_handler(InvokeHandler handler);
  Builder& setup(SetupHook hook);
  Builder& trace(TraceFunction trace);
  // The page the main window opens instead of the configured one (test builds).
  Builder& start_page(std::string path);

  // Builds the application and runs its event loop; the process ends inside
  // the loop when the window closes.
  [[noreturn]] void run(Context context);

private:
  std::vector<Plugin> plugins_;
  InvokeHandler handler_ = nullptr;
  SetupHook setup_;
  TraceFunction trace_;
  std::string start_page_;
};

// The builder with the URL opener, file access, the command dispatcher and
// the setup hook that hands the application handle to the video processor.
Builder app_builder();

// Runs `make` on a thread with an 8 MiB stack and waits for it; a thread that
// cannot start or a routine that fails ends the process with status 101.
Context create_context(std::function<Context()> make);

// Ends the process at once with the streams flushed. Static destructors do
// not run: singletons whose threads still run would abort in them.
[[noreturn]] void end_process(int status);

}  // namespace shell
