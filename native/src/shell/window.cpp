// The main window and its web view: size, title and icon from the
// configuration, the app's scheme, the navigation rules, persistent storage
// and downloads; a page whose web process ends is loaded again.

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <glib/gstdio.h>

#include "core/console.hpp"
#include "core/glib_handle.hpp"
#include "lib/page_reset.hpp"
#include "shell/application.hpp"
#include "shell/bridge_guard.hpp"

namespace shell {
namespace {

using UserScriptPtr = core::handle<WebKitUserScript, &webkit_user_script_unref>;

// The guard is one function expression; called here with the run's key, the
// key is an argument of the call, in no function's source text. The
// formatter ends the expression with a semicolon, which would make the call
// a statement of its own that calls nothing.
std::string guard_script(const std::string& key) {
  std::string_view expression = bridge_guard;
  while (!expression.empty() &&
         (expression.back() == ';' || std::isspace(static_cast<unsigned char>(expression.back()))))
    expression.remove_suffix(1);
  return fmt::format("{}(\"{}\");", expression, key);
}

bool is_app_uri(std::string_view uri) {
  return uri.starts_with(app_scheme) && uri.substr(app_scheme.size()).starts_with(":");
}

// An empty page has no response to judge, so a main frame sent to about:blank
// would be replaced at once; and the engine does not say which frame a
// navigation is for. So no frame goes to an about: page but a srcdoc frame's
// (a frame refused stays on the empty page it began with), nor to a scheme
// that no frame of the app's pages loads.
bool may_navigate_to(std::string_view uri) {
  if (uri.starts_with("about:")) return uri == "about:srcdoc";
  for (std::string_view scheme : {"http:", "https:", "data:", "blob:"})
    if (uri.starts_with(scheme)) return true;
  return is_app_uri(uri);
}

// The main frame stays on the app's page: a response for the main frame from
// any other scheme is dropped, which keeps the current page. A blob of the
// page's own origin is a download (the debug log's export). No second web
// view is ever opened; links for the browser go through the opener.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  auto& app = *static_cast<Application*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    app.note("navigation-refused", webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    std::string_view uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (may_navigate_to(uri)) return FALSE;
    app.note("navigation-refused", uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response_decision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response_decision)) return FALSE;
    std::string_view uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response_decision));
    if (is_app_uri(uri)) return FALSE;
    if (uri.starts_with("blob:") && is_app_uri(uri.substr(5))) {
      webkit_policy_decision_download(decision);
      return TRUE;
    }
    app.note("navigation-refused", uri);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;
}

GtkWidget* refuse_new_web_view(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  static_cast<Application*>(data)->note("navigation-refused",
                                        webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  return nullptr;
}

// The words of `stopped` as a frozen array under a name of the page's window.
// Any script of the page could write the same, so the page takes it for
// information only.
std::string page_reset_script(const std::vector<std::string>& stopped) {
  std::string words;
  for (const auto& word : stopped) words += fmt::format("{}\"{}\"", words.empty() ? "" : ",", word);
  return fmt::format("Object.defineProperty(window, 'quorvellePageReset', {{ value: Object.freeze([{}]) }});", words);
}

// A page that starts finds nothing running that it did not start: what the
// page before left running (its web process may have ended with it) is
// stopped before the new page's first request is served, since those wait
// for the main thread. The new page is told what was stopped.
void stop_what_the_last_page_left(Application& app, WebKitWebView* view, bool tell_the_page) {
  WebKitUserContentManager* scripts = webkit_web_view_get_user_content_manager(view);
  if (tell_the_page && app.page_reset_notice) {
    webkit_user_content_manager_remove_script(scripts, app.page_reset_notice.get());
    app.page_reset_notice.reset();
  }
  std::vector<std::string> stopped = lib::stop_page_work();
  std::string named;
  for (const auto& word : stopped) named += (named.empty() ? "" : " ") + word;
  app.note("page-reset", named.empty() ? "nothing" : named);
  if (!tell_the_page || stopped.empty()) return;
  app.page_reset_notice.reset(webkit_user_script_new(page_reset_script(stopped).c_str(),
                                                     WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(scripts, app.page_reset_notice.get());
}

void load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto& app = *static_cast<Application*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  // A download (a blob of the page) starts a load too, but keeps the page.
  bool new_app_page = uri && is_app_uri(uri) && app.page_loaded_before;
  if (event == WEBKIT_LOAD_COMMITTED) app.page_loaded_before = true;
  if (event == WEBKIT_LOAD_STARTED && new_app_page) stop_what_the_last_page_left(app, view, true);
  if (event == WEBKIT_LOAD_COMMITTED) {
    // Once more where the old page is gone: a call it made while the new
    // one was on its way may have started something.
    if (new_app_page) stop_what_the_last_page_left(app, view, false);
    app.note("load", uri);
  }
  if (event == WEBKIT_LOAD_FINISHED) static_cast<Application*>(data)->note("loaded", webkit_web_view_get_uri(view));
}

// A refused navigation is no failure of the page: keep it, show no error page.
gboolean load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
  static_cast<Application*>(data)->note("load-failed", fmt::format("{} {}", uri, error->message));
  return TRUE;
}

// Keeps what the page names: its last component only, never a path, and no
// existing file replaced ("name (1).ext" and on).
std::string download_path(const char* suggested) {
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::string directory = folder ? folder : std::string(g_get_home_dir()) + "/Downloads";
  g_mkdir_with_parents(directory.c_str(), 0755);
  std::string name = core::GCharPtr(g_path_get_basename(suggested && *suggested ? suggested : "download")).get();
  if (name == "." || name == ".." || name == "/" || name.empty()) name = "download";
  auto dot = name.rfind('.');
  std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  std::string extension = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
  std::string path = directory + "/" + name;
  for (int n = 1; g_file_test(path.c_str(), G_FILE_TEST_EXISTS); ++n)
    path = fmt::format("{}/{} ({}){}", directory, stem, n, extension);
  return path;
}

gboolean decide_destination(WebKitDownload* download, char* suggested, gpointer data) {
  std::string path = download_path(suggested);
  core::GCharPtr uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
  webkit_download_set_allow_overwrite(download, FALSE);
  webkit_download_set_destination(download, uri ? uri.get() : path.c_str());
  static_cast<Application*>(data)->note("download", path);
  return TRUE;
}

void download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(decide_destination), data);
}

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "ran out of memory";
    default: return "was ended";
  }
}

constexpr auto crash_again_window = std::chrono::seconds(30);
constexpr const char* page_gone_message =
    "The page of Quorvelle stopped working twice in a short time, so it was not loaded again.\n"
    "Close this window and start Quorvelle again.";

// In place of the dead page, whose last picture would stay and take clicks
// that do nothing. The web view is kept, never shown again.
void show_page_gone(Application& app) {
  g_object_ref(app.web_view);
  gtk_container_remove(GTK_CONTAINER(app.window), GTK_WIDGET(app.web_view));
  GtkWidget* label = gtk_label_new(page_gone_message);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_container_add(GTK_CONTAINER(app.window), label);
  gtk_widget_show(label);
}

// The page's web process has ended (an engine crash, a kill): the native side
// runs on, so the page is loaded again in a new one. A second end soon after
// would most likely come again with every load: a message instead of a loop.
void web_process_ended(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto& app = *static_cast<Application*>(data);
  auto now = std::chrono::steady_clock::now();
  bool again = app.page_process_ended && now - *app.page_process_ended < crash_again_window;
  app.page_process_ended = now;
  app.note("web-process-ended", termination_text(reason));
  if (again) {
    core::print_err(fmt::format("The page's web process {} again within {} s; the page is not loaded again",
                                termination_text(reason), crash_again_window.count()));
    app.note("page-gone", "message shown");
    show_page_gone(app);
    return;
  }
  core::print_err(fmt::format("The page's web process {}; loading the page again", termination_text(reason)));
  webkit_web_view_reload(view);
}

gboolean window_closed(GtkWidget*, GdkEvent*, gpointer data) {
  static_cast<Application*>(data)->note("closed", "main");
  end_process(0);
}

// While a modal dialog such as the page's file chooser is open, the toolkit
// drops the close requests of every other window, so the main window's would
// never reach its delete-event. Its close is caught here, before the toolkit
// sees it, and ends the process like any other.
void dispatch_event(GdkEvent* event, gpointer data) {
  auto& app = *static_cast<Application*>(data);
  if (event->type == GDK_DELETE && app.window && event->any.window == gtk_widget_get_window(app.window))
    window_closed(app.window, event, &app);
  gtk_main_do_event(event);
}

// Without a GPU, "accelerated" compositing runs OpenGL in software, which is
// slower than drawing the page directly: the first paint comes ~0.3 s later.
bool has_gpu_render_node() {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
    if (entry.path().filename().string().starts_with("renderD")) return true;
  return false;
}

// Local storage and the rest of the page's data persist under the user's data
// folder, so the page's settings survive a restart.
WebKitWebContext* make_web_context(Application& app) {
  std::string data_dir = std::string(g_get_user_data_dir()) + "/" + app.context->config.product_name;
  std::string cache_dir = std::string(g_get_user_cache_dir()) + "/" + app.context->config.product_name;
  auto manager = core::GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager.get());
  std::string scheme(app_scheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), handle_scheme_request, &app, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  // Only pages of the app's own scheme may load, fetch or frame its URLs: a
  // request from any other page fails in the engine and never reaches the
  // handler, but for a synchronous XMLHttpRequest, which the engine lets
  // through and the handler refuses by its Origin. ("Local" would do the
  // same, but it makes every app URL an origin of its own, so the page's own
  // bridge calls turn cross-origin and fail.)
  webkit_security_manager_register_uri_scheme_as_display_isolated(security, scheme.c_str());
  g_signal_connect(context, "download-started", G_CALLBACK(download_started), &app);
  return context;
}

}  // namespace

core::Result<void> create_main_window(Application& app) {
  if (app.context->config.windows.empty()) return core::Error("the configuration has no window");
  const WindowConfig& config = app.context->config.windows.front();

  if (!app.context->window_icon.empty()) {
    auto icon = core::GObjectPtr<GdkPixbuf>::adopt(gdk_pixbuf_new_from_data(
        app.context->window_icon.data(), GDK_COLORSPACE_RGB, TRUE, 8, 32, 32, 32 * 4, nullptr, nullptr));
    gtk_window_set_default_icon(icon.get());
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!window) return core::Error("cannot create the window");
  // Fixed: the page's document title is not connected to the window's.
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  GdkGeometry geometry{};
  geometry.min_width = config.min_width;
  geometry.min_height = config.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_resizable(GTK_WINDOW(window), config.resizable);
  gtk_window_set_deletable(GTK_WINDOW(window), config.closable);
  gtk_window_set_decorated(GTK_WINDOW(window), config.decorations);

  auto context = core::GObjectPtr<WebKitWebContext>::adopt(make_web_context(app));
  auto scripts = core::GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
  // Into every frame, with no address pattern: one would leave out the empty
  // and srcdoc frames of the app's own pages, whose fetch reaches the scheme
  // as the page's own. The guard itself stays out of other origins' frames.
  UserScriptPtr guard(webkit_user_script_new(guard_script(app.guard_key).c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(scripts.get(), guard.get());
  for (const auto& plugin : app.plugins) {
    if (plugin.page_script.empty()) continue;
    UserScriptPtr script(webkit_user_script_new(plugin.page_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
    webkit_user_content_manager_add_script(scripts.get(), script.get());
  }
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context.get(), "user-content-manager", scripts.get(), nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_media_playback_requires_user_gesture(settings, FALSE);
  if (!has_gpu_render_node())
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);

  g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), &app);
  g_signal_connect(view, "create", G_CALLBACK(refuse_new_web_view), &app);
  g_signal_connect(view, "load-changed", G_CALLBACK(load_changed), &app);
  g_signal_connect(view, "load-failed", G_CALLBACK(load_failed), &app);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(web_process_ended), &app);
  g_signal_connect(window, "delete-event", G_CALLBACK(window_closed), &app);
  gdk_event_handler_set(dispatch_event, &app, nullptr);

  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  app.window = window;
  app.web_view = view;

  std::string page = app.start_page.empty() ? config.url : app.start_page;
  while (!page.empty() && page.front() == '/') page.erase(0, 1);
  webkit_web_view_load_uri(view, fmt::format("{}/{}", app_origin, page).c_str());
  gtk_widget_show_all(window);
  return core::ok();
}

}  // namespace shell
