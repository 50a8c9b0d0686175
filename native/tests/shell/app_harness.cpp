/*
 * Helpers for shell tests that start the app under `env` in a throwaway home and talk to it
 * through files and X11. RunningApp points the app at a trace log and a scripts folder under that
 * home. A script is dropped into the folder, and its result is the trace line starting with
 * "script <name> ". Windows and web processes are found by polling xdotool and the app's child
 * processes until wait_until gives up.
 */
#include "app_harness.hpp"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <X11/Xlib.h>

namespace shell_test {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// user-dirs.dirs names the temporary downloads folder as the download directory, so downloads land
// under the root, where saved_log_export looks for them.
TempHome::TempHome() {
  for (const char* dir : {"data", "config", "downloads"}) fs::create_directories(root() / dir);
  std::ofstream(root() / "config" / "user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
}

std::vector<std::string> TempHome::environment() const {
  return {"HOME=" + root().string(), "XDG_DATA_HOME=" + (root() / "data").string(),
          "XDG_CONFIG_HOME=" + (root() / "config").string(),
          // Caches (fonts, media plug-in registry) are shared: filling them anew
          // would cost each start seconds and proves nothing.
          "XDG_CACHE_HOME=" QUORVELLE_BINARY_DIR "/test-cache"};
}

// The arguments are VAR=value entries followed by the program, the form `env` expects. With
// close_stdout, `sh -c` receives the program as $0 and execs it with stdout closed.
RunningApp::RunningApp(const TempHome& home, const Launch& launch)
    : trace_path_(home.root() / "trace.log"), scripts_(home.root() / "scripts") {
  fs::create_directories(scripts_);
  std::vector<std::string> args = home.environment();
  args.push_back("QUORVELLE_TEST_TRACE=" + trace_path_.string());
  args.push_back("QUORVELLE_TEST_SCRIPTS=" + scripts_.string());
  if (!launch.page.empty()) args.push_back("QUORVELLE_TEST_PAGE=" + launch.page);
  args.insert(args.end(), launch.environment.begin(), launch.environment.end());
  if (launch.close_stdout) {
    args.insert(args.end(), {"sh", "-c", "exec \"$0\" >&-", launch.program});
  } else {
    args.push_back(launch.program);
  }
  core::SpawnOptions options;
  options.stdin_mode = core::Stdio::null;
  auto spawned = core::Subprocess::spawn("env", args, options);
  // If the spawn fails, process_ stays empty and the destructor does nothing.
  if (spawned.ok()) process_.emplace(std::move(spawned.value()));
}

// kill and then wait, so the child is reaped and not left as a zombie.
RunningApp::~RunningApp() {
  if (!process_) return;
  process_->kill();
  (void)process_->wait();
}

std::string RunningApp::trace() const { return test_support::read_whole_file(trace_path_); }

// The whole trace file is read again on each call, and the first line containing needle is
// returned.
std::optional<std::string> RunningApp::trace_line(const std::string& needle) const {
  std::istringstream lines(trace());
  for (std::string line; std::getline(lines, line);)
    if (line.find(needle) != std::string::npos) return line;
  return std::nullopt;
}

std::optional<std::string> RunningApp::wait_for_trace(const std::string& needle) {
  std::optional<std::string> line;
  // wait_until's result is ignored; on timeout, line is still empty.
  wait_until([&] { return (line = trace_line(needle)).has_value(); });
  return line;
}

std::optional<std::string> RunningApp::run_script(const std::string& body, std::chrono::milliseconds deadline) {
  return run_named_script(body, "", deadline);
}

std::optional<std::string> RunningApp::run_script_in_own_world(const std::string& body) {
  return run_named_script(body, "-world", test_support::generous_deadline);
}

std::optional<std::string> RunningApp::run_named_script(const std::string& body, const std::string& suffix,
                                                        std::chrono::milliseconds deadline) {
  char number[16];
  // scripts_run_ is incremented first, so the first script is named "000001" and the second
  // "000002", or "000002-world" with a suffix.
  std::snprintf(number, sizeof number, "%06d", ++scripts_run_);
  const std::string name = number + suffix;
  // Written aside and renamed, so the program never reads half a script.
  fs::path file = scripts_ / name;
  // fs::path(file) makes a copy, so concat leaves file itself without an extension.
  std::ofstream(fs::path(file).concat(".part")) << body;
  fs::rename(fs::path(file).concat(".part"), fs::path(file).concat(".js"));
  std::string prefix = std::string("script ") + name + " ";
  std::optional<std::string> line;
  // The result is the rest of the line after the prefix; for example, "script 000001 42" gives
  // "42". Past the deadline, nothing is returned.
  if (!wait_until([&] { return (line = trace_line(prefix)).has_value(); }, deadline)) return std::nullopt;
  return line->substr(line->find(prefix) + prefix.size());
}

std::optional<unsigned long> RunningApp::wait_for_window() { return wait_for_window_besides(0); }

// The last visible window id of the app's pid that differs from known is taken. With known 0, as
// from wait_for_window, any window id counts.
std::optional<unsigned long> RunningApp::wait_for_window_besides(unsigned long known) {
  std::optional<unsigned long> found;
  wait_until([&] {
    std::istringstream ids(capture("xdotool search --onlyvisible --pid " + std::to_string(pid()) + " 2>/dev/null"));
    for (unsigned long id; ids >> id;)
      if (id != known) found = id;
    return found.has_value();
  });
  return found;
}

std::optional<core::ExitStatus> RunningApp::wait_for_exit() {
  std::optional<core::ExitStatus> status;
  wait_until([&] { return (status = process_->try_wait()).has_value(); });
  return status;
}

bool RunningApp::running() { return !process_->try_wait(); }

// The stub script appends its first argument, the URL, to opened.txt. The desktop entry and
// mimeapps.list make it the handler for http and https, so opened links can be read back from that
// file.
fs::path install_stub_browser(const TempHome& home) {
  fs::path script = home.root() / "stub-browser";
  std::ofstream(script) << "#!/bin/sh\necho \"$1\" >> \"" << (home.root() / "opened.txt").string() << "\"\n";
  fs::permissions(script, fs::perms::owner_all);
  fs::create_directories(home.root() / "data" / "applications");
  std::ofstream(home.root() / "data" / "applications" / "stub-browser.desktop")
      << "[Desktop Entry]\nType=Application\nName=Stub browser\nExec=" << script.string()
      << " %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n";
  std::ofstream(home.root() / "config" / "mimeapps.list")
      << "[Default Applications]\nx-scheme-handler/https=stub-browser.desktop\n"
      << "x-scheme-handler/http=stub-browser.desktop\n";
  return home.root() / "opened.txt";
}

std::string saved_log_export(const TempHome& home) {
  auto day_name = [](std::chrono::system_clock::time_point at) {
    std::time_t t = std::chrono::system_clock::to_time_t(at);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char name[64];
    std::strftime(name, sizeof name, "quorvelle-logs-%Y-%m-%d.txt", &utc);
    return std::string(name);
  };
  auto now = std::chrono::system_clock::now();
  // The file for one minute ago is checked before the one for now, so an export made just before
  // UTC midnight is still found. An empty file counts as not found.
  for (auto at : {now - 1min, now}) {
    std::string text = read_whole_file(home.downloads() / day_name(at));
    if (!text.empty()) return text;
  }
  return {};
}

std::string capture(const std::string& command) {
  std::string output;
  // If popen fails, the result is an empty string.
  if (std::FILE* pipe = ::popen(command.c_str(), "r")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    ::pclose(pipe);
  }
  return output;
}

// Sends WM_DELETE_WINDOW inside a WM_PROTOCOLS client message, as a window manager's close button
// does. The result says only whether XSendEvent accepted the event, not whether the window closed.
bool request_close(unsigned long window) {
  Display* display = XOpenDisplay(nullptr);
  if (!display) return false;
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  XCloseDisplay(display);
  return sent != 0;
}

bool have_display() {
  const char* display = std::getenv("DISPLAY");
  return display && *display;
}

std::string shell_program() { return QUORVELLE_BINARY_DIR "/native/src/shell/quorvelle"; }
std::string test_program() { return QUORVELLE_BINARY_DIR "/native/tests/shell/quorvelle-test-shell"; }

std::optional<pid_t> wait_for_web_process(const RunningApp& app, pid_t besides) {
  std::optional<pid_t> found;
  wait_until([&] {
    // Zombies and the pid `besides` are skipped, and the last matching child wins.
    for (const auto& child : children_of(app.pid()))
      if (child.name.starts_with("WebKitWebProces") && child.state != 'Z' && child.pid != besides) found = child.pid;
    return found.has_value();
  });
  return found;
}

}  // namespace shell_test
