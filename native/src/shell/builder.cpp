/*
 * Starts the application and keeps it running until the process ends. create_context runs the
 * context factory on a thread with an 8 MiB stack, joins it, and turns any exception into a fatal
 * exit. Builder collects plug-ins, the invoke handler, the setup hook, the trace function and the
 * start page through chained calls. run() then initializes GTK, builds a process-lifetime
 * Application with a random guard key, installs a PluginRouter as the plug-in handler, and queues
 * on_ready, which creates the main window before the setup hook runs. Every exit goes through
 * end_process.
 */
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>

#include <fmt/format.h>

#include "core/console.hpp"
#include "core/random.hpp"
#include "core/subprocess.hpp"
#include "shell/application.hpp"

namespace shell {
namespace {

// Prints the message, then ends the process through end_process, which calls _exit, so it never
// returns.
[[noreturn]] void fatal(const std::string& message, int status) {
  core::print_err(message);
  end_process(status);
}

// Shared by create_context and its thread: the thread fills either context or failure, and
// create_context reads them only after pthread_join, so the join is the only synchronization.
struct ContextJob {
  std::function<Context()> make;
  std::optional<Context> context;
  std::string failure;
};

// Every exception is caught, because one escaping a pthread start routine would terminate the
// process without a message; its text is kept for the fatal report instead.
void* run_context_job(void* data) {
  auto& job = *static_cast<ContextJob*>(data);
  try {
    job.context = job.make();
  } catch (const std::exception& e) {
    job.failure = e.what();
  } catch (...) {
    job.failure = "unknown failure";
  }
  return nullptr;
}

struct ReadyEvent {
  Application* app;
  SetupHook setup;
};

// The loop is running: the main window first, then the setup hook, once.
gboolean on_ready(gpointer data) {
  // Takes ownership of the event that run allocated, so it is freed when this single call returns.
  std::unique_ptr<ReadyEvent> ready(static_cast<ReadyEvent*>(data));
  auto created = create_main_window(*ready->app);
  if (!created.ok()) fatal(fmt::format("Failed to setup app: {}", created.error().message()), 101);
  // The hook is empty when the builder never received one through setup().
  if (ready->setup) ready->setup(ready->app->handle);
  // Removing the idle source means the window and the hook are created only once.
  return G_SOURCE_REMOVE;
}

}  // namespace

// _exit skips atexit handlers, static destructors and stdio's own flushing, so children are killed
// and output is flushed by hand first.
void end_process(int status) {
  // The threads that own the media children never unwind here, so their
  // children would outlive the window.
  core::kill_unreaped_children();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(status);
}

Context create_context(std::function<Context()> make) {
  // job lives on this stack frame, which stays valid for the thread because the join below happens
  // before any return.
  ContextJob job{std::move(make), std::nullopt, {}};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  // 8 * 1024 * 1024 = 8388608 bytes, whatever the platform's default thread stack size is.
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  int error = pthread_create(&thread, &attributes, run_context_job, &job);
  pthread_attr_destroy(&attributes);
  // pthread_create returns its error code rather than setting errno, so the code itself goes to
  // strerror.
  if (error != 0) fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(error)), 101);
  pthread_join(thread, nullptr);
  // An empty context means make threw, and failure holds the exception's text.
  if (!job.context) fatal(fmt::format("failed to create the generated application context: {}", job.failure), 101);
  return std::move(*job.context);
}

Builder& Builder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  handler_ = handler;
  return *this;
}

Builder& Builder::setup(SetupHook hook) {
  setup_ = std::move(hook);
  return *this;
}

Builder& Builder::trace(TraceFunction trace) {
  trace_ = std::move(trace);
  return *this;
}

Builder& Builder::start_page(std::string path) {
  start_page_ = std::move(path);
  return *this;
}

// Moves the builder's members out and never returns: it ends in end_process(0) after gtk_main, or
// earlier in fatal.
void Builder::run(Context context) {
  // No arguments reach the toolkit (it would parse "--display" and others), and
  // no application id: every start is an instance of its own.
  if (!gtk_init_check(nullptr, nullptr)) fatal("error while running the application: cannot open the display", 101);

  // Lives until the process ends; the handle points at it.
  auto* app = new Application;
  // The context is shared and immutable, so the Application and the router read the same instance.
  app->context = std::make_shared<const Context>(std::move(context));
  app->handler = handler_;
  app->trace = std::move(trace_);
  app->start_page = std::move(start_page_);
  // The no-op deleter makes the handle non-owning; app is never deleted.
  app->handle.application = std::shared_ptr<void>(app, [](void*) {});
  // The guard key is fresh on each start, and failing to get random data is fatal.
  auto key = core::random_hex(32);
  if (!key.ok()) fatal(fmt::format("Failed to setup app: {}", key.error().message()), 101);
  app->guard_key = std::move(key.value());

  // Built-in modules come first, so a built-in module wins over a plug-in with the same name when
  // the router searches in order.
  std::vector<Plugin> modules = builtin_modules();
  // The plug-ins are copied here because plugins_ is moved into the Application on the next line.
  for (auto& plugin : plugins_) modules.push_back(plugin);
  app->plugins = std::move(plugins_);
  auto router = std::make_shared<const PluginRouter>(app->context, std::move(modules));
  // The lambda holds the router by shared_ptr, which keeps it alive for as long as the handler is
  // installed.
  lib::set_plugin_handler([router](std::string_view command, core::args::Payload& payload, const lib::Caller& caller,
                                   lib::Responder& responder) { router->route(command, payload, caller, responder); });

  // The window is created only after gtk_main starts processing events; on_ready frees the event.
  g_idle_add(on_ready, new ReadyEvent{app, std::move(setup_)});
  gtk_main();
  end_process(0);
}

}  // namespace shell
