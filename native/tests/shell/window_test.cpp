// The real program under the test display: its window, its page, and the
// bridge as the page sees it.

#include <signal.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app_harness.hpp"
#include "assets/asset_table.hpp"

namespace shell_test {
namespace {

using namespace std::chrono_literals;

// Distinct colours in a screenshot of the window: a blank window has one.
size_t colours_in(unsigned long window, const std::string& file) {
  capture("import -window " + std::to_string(window) + " " + file + " 2>/dev/null");
  std::string count = capture("convert " + file + " -format %k info: 2>/dev/null");
  return count.empty() ? 0 : std::stoul(count);
}

// Polls until the page has drawn more than its background.
bool wait_for_paint(unsigned long window, const std::string& file) {
  return wait_until([&] { return colours_in(window, file) > 8; });
}

TEST(MainWindow, OpensWithItsSizeTitleAndIconAndDrawsThePage) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {shell_program()});
  auto window = app.wait_for_window();
  ASSERT_TRUE(window);
  std::string id = std::to_string(*window);

  std::string info = capture("xwininfo -id " + id);
  EXPECT_NE(info.find("Width: 1200"), std::string::npos) << info;
  EXPECT_NE(info.find("Height: 760"), std::string::npos) << info;
  std::string hints = capture("xprop -id " + id + " WM_NORMAL_HINTS");
  EXPECT_NE(hints.find("minimum size: 900 by 560"), std::string::npos) << hints;
  EXPECT_EQ(hints.find("maximum size"), std::string::npos) << hints;

  EXPECT_TRUE(wait_for_paint(*window, (home.root() / "shot.png").string()));
  // The page has its own document title; the window keeps the product word.
  EXPECT_EQ(capture("xdotool getwindowname " + id), "quorvelle\n");

  // _NET_WM_ICON: width, height, then one ARGB number per pixel.
  std::string icon = capture("xprop -id " + id + " -notype 32c _NET_WM_ICON");
  std::vector<unsigned long> values;
  std::regex number("(\\d+)");
  for (auto it = std::sregex_iterator(icon.begin(), icon.end(), number); it != std::sregex_iterator(); ++it)
    values.push_back(std::stoul((*it)[1]));
  ASSERT_EQ(values.size(), 2u + 32 * 32) << icon.substr(0, 200);
  EXPECT_EQ(values[0], 32u);
  EXPECT_EQ(values[1], 32u);
  auto rgba = assets::embedded_assets().window_icon;
  ASSERT_EQ(rgba.size(), 4096u);
  for (size_t i = 0; i < 32 * 32; ++i) {
    unsigned long argb = values[2 + i];
    ASSERT_EQ(argb >> 24, 0xffu) << "pixel " << i;
    unsigned long expected = 0xff000000ul | (rgba[i * 4] << 16) | (rgba[i * 4 + 1] << 8) | rgba[i * 4 + 2];
    ASSERT_EQ(argb, expected) << "pixel " << i;
  }
}

TEST(MainWindow, ClosingTheWindowEndsTheProcessAndStorageSurvivesARestart) {
  REQUIRE_DISPLAY();
  TempHome home;
  for (const char* expected : {"stored:null", "stored:kept"}) {
    RunningApp app(home, {test_program(), "/test/storage.html"});
    ASSERT_TRUE(app.wait_for_trace(std::string("call greet {\"name\":\"") + expected)) << app.trace();
    ASSERT_TRUE(app.wait_for_trace("answer greet ok")) << app.trace();
    auto window = app.wait_for_window();
    ASSERT_TRUE(window);
    ASSERT_TRUE(request_close(*window));
    auto status = app.wait_for_exit();
    ASSERT_TRUE(status) << "still running after the close";
    EXPECT_EQ(status->describe(), "exit status: 0");
  }
}

TEST(MainWindow, RunsWithStandardOutputClosed) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {test_program(), "/test/probe.html", true});
  EXPECT_TRUE(app.wait_for_trace("call greet {\"name\":\"got:Hello, probe!")) << app.trace();
  auto window = app.wait_for_window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(wait_for_paint(*window, (home.root() / "shot.png").string()));
  EXPECT_TRUE(app.running());
}

size_t lines_with(const std::string& text, const std::string& needle) {
  std::istringstream lines(text);
  size_t count = 0;
  for (std::string line; std::getline(lines, line);) count += line.find(needle) != std::string::npos;
  return count;
}

TEST(MainWindow, APageWhoseWebProcessEndsIsLoadedAgainAndASecondEndSoonAfterShowsAMessage) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {test_program(), "/test/probe.html"});
  // The probe's second call carries the first one's answer.
  const std::string answered = "call greet {\"name\":\"got:Hello, probe! Quorvelle is ready.\"}";
  ASSERT_TRUE(app.wait_for_trace(answered)) << app.trace();
  auto first = wait_for_web_process(app);
  ASSERT_TRUE(first) << capture("pstree -p " + std::to_string(app.pid()));

  ASSERT_EQ(::kill(*first, SIGKILL), 0);
  ASSERT_TRUE(wait_until([&] { return lines_with(app.trace(), answered) == 2; })) << app.trace();
  EXPECT_EQ(lines_with(app.trace(), "web-process-ended crashed"), 1u) << app.trace();
  EXPECT_EQ(app.run_script("return 'alive';"), "ok \"alive\"");

  auto second = wait_for_web_process(app, *first);
  ASSERT_TRUE(second);
  ASSERT_EQ(::kill(*second, SIGKILL), 0);
  // The message comes where the next load would have started.
  ASSERT_TRUE(app.wait_for_trace("page-gone ")) << app.trace();
  std::string trace = app.trace();
  EXPECT_EQ(lines_with(trace, "web-process-ended crashed"), 2u) << trace;
  EXPECT_EQ(lines_with(trace, "load quorvelle://"), 2u) << trace;
  EXPECT_TRUE(app.wait_for_window());
  EXPECT_NE(process_state(app.pid()), 'Z');
  EXPECT_TRUE(app.running());
}

TEST(Bridge, ThePageGetsTheAnswerOfItsCall) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {test_program(), "/test/probe.html"});
  // The second call carries the first one's answer, so it reached the page.
  EXPECT_TRUE(app.wait_for_trace("call greet {\"name\":\"got:Hello, probe! Quorvelle is ready.\"}")) << app.trace();
}

// The window bounds a call's body as the test host does: past the bound it is
// refused without being parsed, and the app goes on answering.
TEST(Bridge, ABodyPastTheTransportsBoundIsRefusedAndTheAppAnswersTheNextCall) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {test_program(), "/test/index.html"});
  ASSERT_TRUE(app.wait_for_trace("loaded quorvelle://localhost/test/index.html")) << app.trace();
  auto outcome = app.run_script(R"(
const call = async (type, body) => {
  const response = await fetch('/ipc/greet', { method: 'POST', headers: { 'Content-Type': type, 'Quorvelle-Bridge': '1' }, body });
  return [response.status, await response.json()];
};
const tooLarge = await call('application/octet-stream', new Uint8Array(300 * 1024 * 1024));
return [tooLarge, await call('application/json', '{"name":"after"}')];)",
                                std::chrono::seconds(90));
  ASSERT_TRUE(outcome) << app.trace();
  EXPECT_EQ(*outcome,
            R"(ok [[413,"request body too large: at most 256 MiB"],[200,"Hello, after! Quorvelle is ready."]])");
  EXPECT_FALSE(app.trace_line("call greet (bytes)")) << app.trace();
}

TEST(Bridge, BlobDownloadsLandInTheDownloadFolderUnderTheirOwnName) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {test_program(), "/test/download.html"});
  ASSERT_TRUE(app.wait_for_trace("loaded quorvelle://localhost/test/download.html")) << app.trace();
  const auto first = home.downloads() / "debug-log.txt";
  const auto second = home.downloads() / "debug-log (1).txt";
  ASSERT_EQ(app.run_script("save(); return true;"), "ok true");
  EXPECT_TRUE(wait_until([&] { return read_whole_file(first) == "log line\n"; }))
      << read_whole_file(first) << app.trace();
  // The same name again, once the first file holds it.
  ASSERT_EQ(app.run_script("save(); return true;"), "ok true");
  EXPECT_TRUE(wait_until([&] { return read_whole_file(second) == "log line\n"; }))
      << read_whole_file(second) << app.trace();
  // Both downloads are done: one that left the folder would be there by now.
  EXPECT_FALSE(std::filesystem::exists(home.root() / "debug-log.txt"));
}

// The page sees each answer's type in its headers and in the Blob it reads,
// as a browser would from a server.
TEST(Scheme, APageFetchSeesTheContentTypeOfEachKindOfAsset) {
  REQUIRE_DISPLAY();
  TempHome home;
  RunningApp app(home, {test_program(), "/test/index.html"});
  ASSERT_TRUE(app.wait_for_trace("loaded quorvelle://localhost/test/index.html")) << app.trace();
  const std::string script = R"(
const page = await (await fetch('/index.html')).text();
const css = page.match(/assets\/[^"]+\.css/);
const paths = ['/app-icon.png', '/placeholder.svg', '/favicon.ico', '/robots.txt', '/index.html', '/test/bridge.js'];
if (css) paths.push('/' + css[0]);
const seen = [];
for (const path of paths) {
  const response = await fetch(path);
  const blob = await response.blob();
  seen.push([response.headers.get('content-type'), blob.type, response.headers.get('content-length') === String(blob.size)]);
}
const refused = await fetch('/ipc/greet', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
seen.push([refused.status, refused.headers.get('content-type'), await refused.json()]);
return seen;
)";
  auto outcome = app.run_script(script);
  ASSERT_TRUE(outcome) << app.trace();
  EXPECT_EQ(*outcome,
            R"(ok [["image/png","image/png",true],["image/svg+xml","image/svg+xml",true],)"
            R"(["image/vnd.microsoft.icon","image/vnd.microsoft.icon",true],["text/plain","text/plain",true],)"
            R"(["text/html","text/html",true],["text/javascript","text/javascript",true],)"
            R"(["text/css","text/css",true],)"
            R"([403,"application/json","commands are called through the app's bridge"]])");
}

}  // namespace
}  // namespace shell_test
