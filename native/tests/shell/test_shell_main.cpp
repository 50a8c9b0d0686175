// The desktop program with the shipped pages plus test-only pages, and a trace
// of the transport: every call that reaches the dispatcher, every answer,
// every refusal and every main-frame load, one line each. Test builds only.
//   QUORVELLE_TEST_PAGE     the page the window opens (default: the configured one)
//   QUORVELLE_TEST_TRACE    the file the trace goes to (default: standard error)
//   QUORVELLE_TEST_RECORDING a file the page may read back as if this run had
//                           recorded it
//   QUORVELLE_TEST_SCRIPTS  a folder watched for "<name>.js" files: each is run
//                           once in the page as the body of an async function
//                           and its outcome traced as "script <name> ok <json>"
//                           or "script <name> error <message>"; a name ending
//                           in "-world" runs in a script world of its own,
//                           where the page's user scripts are not

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "assets/asset_table.hpp"
#include "camera_capture/camera_capture.hpp"
#include "core/glib_handle.hpp"
#include "core/process_setup.hpp"
#include "media/media.hpp"
#include "shell/shell.hpp"

namespace assets {
const AssetTable& test_assets();
}

[[gnu::constructor]] static void prepare() { core::prepare_process(); }

namespace {

std::FILE* trace_file = stderr;
std::mutex trace_mutex;

void trace(std::string_view event, std::string_view detail) {
  std::lock_guard lock(trace_mutex);
  std::fprintf(trace_file, "%.*s %.*s\n", static_cast<int>(event.size()), event.data(), static_cast<int>(detail.size()),
               detail.data());
  std::fflush(trace_file);
}

WebKitWebView* find_web_view() {
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* found = nullptr;
  for (GList* item = windows; item && !found; item = item->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item->data));
    if (child && WEBKIT_IS_WEB_VIEW(child)) found = WEBKIT_WEB_VIEW(child);
  }
  g_list_free(windows);
  return found;
}

void script_done(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::string> name(static_cast<std::string*>(data));
  core::GErrorPtr error;
  auto value = core::GObjectPtr<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, error.out()));
  if (!value) {
    trace("script", *name + " error " + core::message(error));
    return;
  }
  std::string json = "null";
  if (!jsc_value_is_undefined(value.get())) {
    if (core::GCharPtr text(jsc_value_to_json(value.get(), 0)); text) json = text.get();
  }
  // One line per outcome: the trace is read line by line.
  std::replace(json.begin(), json.end(), '\n', ' ');
  trace("script", *name + " ok " + json);
}

// Scripts are taken in name order, each once: the file is removed as it is read.
gboolean run_waiting_scripts(gpointer data) {
  const auto& folder = *static_cast<std::filesystem::path*>(data);
  WebKitWebView* view = find_web_view();
  if (!view) return G_SOURCE_CONTINUE;
  std::vector<std::filesystem::path> waiting;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error))
    if (entry.path().extension() == ".js") waiting.push_back(entry.path());
  std::sort(waiting.begin(), waiting.end());
  for (const auto& path : waiting) {
    const std::string body = test_support::read_whole_file(path);
    std::filesystem::remove(path, error);
    auto* name = new std::string(path.stem().string());
    const char* world = name->ends_with("-world") ? "quorvelle-test-world" : nullptr;
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, world, nullptr, nullptr,
                                                   script_done, name);
  }
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main() {
  if (const char* path = std::getenv("QUORVELLE_TEST_TRACE")) {
    trace_file = std::fopen(path, "a");
    if (!trace_file) return 2;
  }
  shell::Builder builder = shell::app_builder();
  builder.trace(trace);
  if (const char* page = std::getenv("QUORVELLE_TEST_PAGE")) builder.start_page(page);
  if (const char* recording = std::getenv("QUORVELLE_TEST_RECORDING")) camera_capture::remember_recording(recording);
  // Runs inside the event loop the builder starts, once the window exists.
  if (const char* scripts = std::getenv("QUORVELLE_TEST_SCRIPTS"))
    g_timeout_add(50, run_waiting_scripts, new std::filesystem::path(scripts));
  shell::Context context = shell::create_context([] { return shell::make_context(assets::test_assets()); });
  builder.run(std::move(context));
}
