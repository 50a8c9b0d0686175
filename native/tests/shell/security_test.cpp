// What may reach the native side from the page: a frame of another origin
// runs nothing and cannot move the page; plug-in calls go through the grants
// and the opener's URL scope; the link script's click rules.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "app_harness.hpp"

namespace shell_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(prefix)) lines.push_back(line);
  return lines;
}

// A page server of another origin on 127.0.0.1.
class ForeignSite {
public:
  explicit ForeignSite(const fs::path& root) {
    fs::create_directories(root);
    auto spawned = core::Subprocess::spawn(
        "python3", {"-u", "-m", "http.server", "--bind", "127.0.0.1", "--directory", root.string(), "0"},
        {core::Stdio::null, core::Stdio::pipe, core::Stdio::null});
    if (!spawned.ok()) return;
    server_.emplace(std::move(spawned.value()));
    core::UniqueFd out = server_->take_stdout();
    std::string banner;
    std::uint8_t buffer[256];
    while (banner.find('\n') == std::string::npos) {
      auto count = core::read_some(out.get(), buffer);
      if (!count.ok() || count.value() == 0) return;
      banner.append(reinterpret_cast<char*>(buffer), count.value());
    }
    auto at = banner.find(" port ");
    if (at != std::string::npos) port_ = std::stoi(banner.substr(at + 6));
  }
  ~ForeignSite() {
    if (!server_) return;
    server_->kill();
    (void)server_->wait();
  }
  int port() const { return port_; }

private:
  std::optional<core::Subprocess> server_;
  int port_ = 0;
};

std::string wait_for_file_text(const fs::path& path, const std::string& needle) {
  auto end = std::chrono::steady_clock::now() + 30s;
  std::string text;
  while (std::chrono::steady_clock::now() < end) {
    text = read_text(path);
    if (text.find(needle) != std::string::npos) break;
    std::this_thread::sleep_for(50ms);
  }
  return text;
}

// Children of the process that have ended but were never reaped.
std::vector<std::string> zombie_children(pid_t pid) {
  std::vector<std::string> zombies;
  for (const auto& child : children_of(pid))
    if (child.state == 'Z') zombies.push_back(std::to_string(child.pid));
  return zombies;
}

std::string percent_encode(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') out += static_cast<char>(c);
    else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

TEST(Security, AFrameOfAnotherOriginRunsNothingAndCannotMoveThePage) {
  REQUIRE_DISPLAY();
  TempHome home;
  fs::path site = home.root() / "site";
  fs::create_directories(site);
  std::ofstream(site / "frame.html") << R"(<!doctype html><p>foreign</p>
<form id="form" method="POST" action="quorvelle://localhost/ipc/start_virtual_camera" enctype="text/plain"
      target="sink"><input name='{"FOREIGN":"form","x":"' value='"}'></form>
<iframe name="sink"></iframe>
<script>
const target = "quorvelle://localhost/ipc/";
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
(async () => {
  try { await fetch(target + "start_virtual_camera", { method: "POST",
      headers: { "Content-Type": "application/json" }, body: '{"FOREIGN":"fetch"}' }); } catch (e) {}
  try { await fetch(target + "start_virtual_camera", { method: "POST", mode: "no-cors",
      body: '{"FOREIGN":"no-cors"}' }); } catch (e) {}
  try { await fetch(target + "greet", { method: "POST", mode: "no-cors", body: '{"name":"FOREIGN"}' }); } catch (e) {}
  document.getElementById("form").submit();
  await pause(500);
  try { top.location.href = location.origin + "/elsewhere.html"; } catch (e) {}
  await pause(500);
  parent.postMessage("frame-done", "*");
})();
</script>)";
  std::ofstream(site / "elsewhere.html") << "<!doctype html><p>elsewhere</p>";
  ForeignSite server(site);
  ASSERT_GT(server.port(), 0);

  RunningApp app(home, {test_program(), "/test/foreign.html?port=" + std::to_string(server.port())});
  ASSERT_TRUE(app.wait_for_trace("call greet {\"name\":\"foreign-done\"}")) << app.trace();
  ASSERT_TRUE(app.wait_for_trace("call greet {\"name\":\"still-here\"}")) << app.trace();

  std::string trace = app.trace();
  for (const auto& call : lines_starting(trace, "call ")) {
    EXPECT_EQ(call.find("FOREIGN"), std::string::npos) << call;
    EXPECT_EQ(call.find("start_virtual_camera"), std::string::npos) << call;
  }
  // The frame's calls did reach the scheme and were turned away there.
  EXPECT_FALSE(lines_starting(trace, "refused foreign origin").empty()) << trace;
  EXPECT_FALSE(lines_starting(trace, "navigation-refused http://127.0.0.1").empty()) << trace;
  for (const auto& load : lines_starting(trace, "load "))
    EXPECT_TRUE(load.starts_with("load quorvelle://localhost/")) << load;
}

TEST(Security, PluginCallsGoThroughTheGrantsAndTheUrlScope) {
  REQUIRE_DISPLAY();
  TempHome home;
  install_stub_browser(home);
  std::string cases = R"([["plugin:opener|open_url",{"url":"file:///etc/passwd"}],)"
                      R"(["plugin:opener|open_url",{"url":"ftp://example.test/x"}],)"
                      R"(["plugin:opener|open_url",{"url":"https://example.test/page"}],)"
                      R"(["plugin:opener|open_path",{"path":"/tmp"}],)"
                      R"(["plugin:fs|copy_file",{}],)"
                      R"(["plugin:fs|read_file",{"path":"/etc/hostname"}],)"
                      R"(["plugin:app|name",{}],["plugin:app|version",{}],["no_such_command",{}]])";
  RunningApp app(home, {test_program(), "/test/commands.html#" + percent_encode(cases)});
  ASSERT_TRUE(app.wait_for_trace("call greet {\"name\":\"results:")) << app.trace();

  std::vector<std::string> expected = {
      R"(answer plugin:opener|open_url error "Not allowed to open url file:///etc/passwd")",
      R"(answer plugin:opener|open_url error "Not allowed to open url ftp://example.test/x")",
      R"(answer plugin:opener|open_url ok null)",
      R"(answer plugin:opener|open_path error "Command plugin:opener|open_path not allowed by ACL")",
      R"(answer plugin:fs|copy_file error "Command plugin:fs|copy_file not allowed by ACL")",
      R"(answer plugin:fs|read_file error "forbidden path: /etc/hostname")",
      R"(answer plugin:app|name ok "quorvelle")",
      R"(answer plugin:app|version ok "0.2.1")",
      R"(answer no_such_command error "Command no_such_command not found")",
  };
  EXPECT_EQ(lines_starting(app.trace(), "answer plugin:").size() + 1, expected.size());
  auto answers = lines_starting(app.trace(), "answer ");
  answers.resize(std::min(answers.size(), expected.size()));
  EXPECT_EQ(answers, expected);

  EXPECT_EQ(wait_for_file_text(home.root() / "opened.txt", "\n"), "https://example.test/page\n");
  // The handler the desktop started has been reaped.
  auto end = std::chrono::steady_clock::now() + 5s;
  while (!zombie_children(app.pid()).empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(zombie_children(app.pid()).empty());
}

TEST(Security, TheLinkScriptHandsOnlyForeignNewWindowLinksToTheBrowser) {
  REQUIRE_DISPLAY();
  TempHome home;
  install_stub_browser(home);
  RunningApp app(home, {test_program(), "/test/links.html"});
  ASSERT_TRUE(app.wait_for_trace("loaded quorvelle://localhost/test/links.html")) << app.trace();
  auto window = app.wait_for_window();
  ASSERT_TRUE(window);
  std::string id = std::to_string(*window);
  struct Click {
    int y;
    const char* modifier;
    const char* expected;  // the page's record after this click
  };
  const Click clicks[] = {
      {38, nullptr, R"(["blank",true])"},  {98, nullptr, R"(["own",false])"},
      {158, nullptr, R"(["ftp",false])"},  {218, nullptr, R"(["plain",false])"},
      {218, "ctrl", R"(["plain",true])"},
  };
  std::string record;
  for (const auto& click : clicks) {
    std::string command = "xdotool mousemove --window " + id + " 30 " + std::to_string(click.y);
    if (click.modifier) command += std::string(" keydown ") + click.modifier;
    command += " click 1";
    if (click.modifier) command += std::string(" keyup ") + click.modifier;
    capture(command);
    record += (record.empty() ? "" : ",") + std::string(click.expected);
    std::string escaped;
    for (char c : "[" + record + "]") escaped += c == '"' ? std::string("\\\"") : std::string(1, c);
    ASSERT_TRUE(app.wait_for_trace("clicks:" + escaped + "\"}", 30s)) << app.trace();
  }
  EXPECT_EQ(wait_for_file_text(home.root() / "opened.txt", "plain"),
            "https://example.test/blank\nhttps://example.test/plain\n");
}

}  // namespace
}  // namespace shell_test
