#pragma once
// The running application's state, shared by the window, the scheme handler
// and the application handle. It lives until the process ends.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/glib_handle.hpp"
#include "shell/shell.hpp"

namespace shell {

struct Application {
  std::shared_ptr<const Context> context;
  std::vector<Plugin> plugins;
  InvokeHandler handler = nullptr;
  TraceFunction trace;
  std::string start_page;
  lib::AppHandle handle;  // points back at this application
  // Drawn at start; the bridge guard sends it with each call it has made
  // itself. Never logged, never put where the page could read it.
  std::string guard_key;
  GtkWidget* window = nullptr;
  WebKitWebView* web_view = nullptr;
  // When the page's web process last ended, for telling a one-off crash from
  // a page that brings its process down every time.
  std::optional<std::chrono::steady_clock::time_point> page_process_ended;
  // Tells the page being loaded what the page before had left running and
  // was stopped; replaced at every load.
  core::handle<WebKitUserScript, &webkit_user_script_unref> page_reset_notice;
  // Before the first page nothing can run for a page: its load skips the
  // stop, which would set up the media libraries on the main thread.
  bool page_loaded_before = false;

  void note(std::string_view event, std::string_view detail) const {
    if (trace) trace(event, detail);
  }
};

// Answers every request of the app's scheme: commands by POST under /ipc/,
// assets by GET; a request with a foreign Origin is refused first.
void handle_scheme_request(WebKitURISchemeRequest* request, gpointer application);

// Creates the main window and its web view and starts loading the page.
core::Result<void> create_main_window(Application& app);

}  // namespace shell
