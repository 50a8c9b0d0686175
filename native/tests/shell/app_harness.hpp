#pragma once
// Starts the desktop program under the test display in a home of its own and
// watches it from outside: its trace file, its window, its exit.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "children/children.hpp"
#include "core/subprocess.hpp"
#include "media/made.hpp"
#include "media/media.hpp"
#include "scratch_dir/scratch_dir.hpp"
#include "wait/wait_until.hpp"

// A window test without a display fails: scripts/test starts an Xvfb.
#define REQUIRE_DISPLAY() \
  if (!::shell_test::have_display()) FAIL() << "no display: set DISPLAY to an X server (scripts/test starts an Xvfb)"

namespace shell_test {

// A throw-away home: data, config and downloads under one folder.
class TempHome {
public:
  TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path downloads() const { return root() / "downloads"; }
  std::vector<std::string> environment() const;

private:
  test_support::ScratchDir root_{"quorvelle-shell"};
};

struct Launch {
  Launch(std::string program_path, std::string start_page = {}, bool without_stdout = false)
      : program(std::move(program_path)), page(std::move(start_page)), close_stdout(without_stdout) {}
  std::string program;  // path of the executable
  std::string page;     // test program only: the page to open
  bool close_stdout;
  std::vector<std::string> environment;  // more NAME=value entries for the program
};

class RunningApp {
public:
  RunningApp(const TempHome& home, const Launch& launch);
  ~RunningApp();  // kills and reaps the program if it still runs
  RunningApp(const RunningApp&) = delete;
  RunningApp& operator=(const RunningApp&) = delete;

  // Waits until a trace line contains `needle`; the line, or nothing at the deadline.
  std::optional<std::string> wait_for_trace(const std::string& needle);
  // The first trace line that contains `needle` now, without waiting.
  std::optional<std::string> trace_line(const std::string& needle) const;
  std::string trace() const;
  // The program's visible top-level window, waiting for it to appear.
  std::optional<unsigned long> wait_for_window();
  // A visible top-level window of the program other than `known`, such as a dialog.
  std::optional<unsigned long> wait_for_window_besides(unsigned long known);
  // The exit status once the program has ended by itself, waiting for it.
  std::optional<core::ExitStatus> wait_for_exit();
  // The program has not ended.
  bool running();
  pid_t pid() const { return process_->pid(); }
  // Test program only: runs `body` in the page as the body of an async
  // function and gives "ok <result as JSON>" or "error <message>", or nothing
  // when no outcome came within the deadline. A script that waits in the page
  // itself for longer than the shared deadline gives its own.
  std::optional<std::string> run_script(const std::string& body,
                                        std::chrono::milliseconds deadline = test_support::generous_deadline);
  // The same in a script world of its own: the page's document, but none of
  // the scripts the window injects into the page.
  std::optional<std::string> run_script_in_own_world(const std::string& body);

private:
  std::optional<std::string> run_named_script(const std::string& body, const std::string& suffix,
                                              std::chrono::milliseconds deadline);
  std::filesystem::path trace_path_;
  std::filesystem::path scripts_;
  int scripts_run_ = 0;
  std::optional<core::Subprocess> process_;
};

// Makes a stub the desktop's default handler for web addresses; it appends
// each address it is given as a line to the file whose path is returned.
std::filesystem::path install_stub_browser(const TempHome& home);

// The text of the debug log's export in the download folder, under the name
// of the UTC day (either day for a run across midnight), or nothing yet.
std::string saved_log_export(const TempHome& home);

using test_support::ChildProcess;
using test_support::children_of;
using test_support::process_state;
using test_support::read_whole_file;

using test_support::wait_until;

// The web process of the app's page, other than `besides`, once there is one.
std::optional<pid_t> wait_for_web_process(const RunningApp& app, pid_t besides = 0);

// Output of a command line run through the shell.
std::string capture(const std::string& command);
// Asks the window to close, the way a window manager's close button does.
bool request_close(unsigned long window);
// True while the display is there to test on.
bool have_display();
std::string shell_program();
std::string test_program();

}  // namespace shell_test
