// The shipped page in the real web view, driven by real pointer clicks at the
// places the page reports for its controls: the debug log's export, the
// popup's schedule reaching the desktop's browser, the banner's dismiss
// button in both writing directions, and the review player of a recording.

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app_harness.hpp"
#include "fake_devices.hpp"

namespace shell_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Small helpers every script of these tests may use (pause, until, button),
// shared with the benches that drive the window.
const std::string& page_helpers() {
  static const std::string text =
      read_whole_file(fs::path(QUORVELLE_SOURCE_DIR) / "native/tests/shell/page_helpers.js");
  return text;
}

class Page {
public:
  // Scripts go to the page once the test program has loaded it.
  Page(RunningApp& app, unsigned long window) : app_(app), window_(std::to_string(window)) {
    loaded_ = app_.wait_for_trace("loaded quorvelle://").has_value();
  }

  bool loaded() const { return loaded_; }

  // Reloads the page and waits until the new one has loaded.
  bool reload() {
    size_t loads = count_loads();
    if (!eval("setTimeout(() => location.reload(), 0); return true;")) return false;
    return wait_until([&] { return count_loads() > loads; });
  }

  // The script's result as JSON, or nothing when it failed or timed out.
  std::optional<std::string> eval(const std::string& body,
                                  std::chrono::milliseconds deadline = test_support::generous_deadline) {
    auto outcome = app_.run_script(page_helpers() + body, deadline);
    if (!outcome || !outcome->starts_with("ok ")) {
      last_error_ = outcome.value_or("no outcome");
      return std::nullopt;
    }
    return outcome->substr(3);
  }

  // Waits for `finder` (an expression giving an element or null) to stand
  // still in view, then clicks its centre with the pointer.
  bool click(const std::string& finder, int deadline_ms = 20000) {
    auto where = eval("const at = await until(async () => {\n"
                      "  const e = " +
                          finder +
                          ";\n"
                          "  if (!e) return null;\n"
                          "  e.scrollIntoView({ block: 'center', behavior: 'instant' });\n"
                          "  const a = e.getBoundingClientRect();\n"
                          "  await pause(100);\n"
                          "  const b = e.getBoundingClientRect();\n"
                          "  if (a.left !== b.left || a.top !== b.top || b.width === 0) return null;\n"
                          "  return [Math.round(b.left + b.width / 2), Math.round(b.top + b.height / 2)];\n"
                          "}, " +
                          std::to_string(deadline_ms) + ");\nreturn at;",
                      std::chrono::milliseconds(deadline_ms) + 10s);
    int x = 0, y = 0;
    if (!where || std::sscanf(where->c_str(), "[%d,%d]", &x, &y) != 2) {
      last_error_ = "not found: " + finder + " (" + where.value_or(last_error_) + ")";
      return false;
    }
    capture("xdotool mousemove --window " + window_ + " " + std::to_string(x) + " " + std::to_string(y) + " click 1");
    return true;
  }

  // Waits in the page until `condition` (an expression) is truthy; true once it is.
  bool wait_for(const std::string& condition, int deadline_ms = 20000) {
    auto result = eval("return !!(await until(async () => " + condition + ", " + std::to_string(deadline_ms) + "));",
                       std::chrono::milliseconds(deadline_ms) + 10s);
    if (result != "true") last_error_ = "never true: " + condition;
    return result == "true";
  }

  const std::string& last_error() const { return last_error_; }

private:
  size_t count_loads() const {
    std::istringstream lines(app_.trace());
    size_t count = 0;
    for (std::string line; std::getline(lines, line);) count += line.starts_with("loaded quorvelle://");
    return count;
  }

  RunningApp& app_;
  bool loaded_ = false;
  std::string window_;
  std::string last_error_;
};

// A JSON string of the kind the page's scripts give back, decoded (the
// escapes the log's text can hold).
std::string json_string(const std::string& json) {
  std::string out;
  if (json.size() < 2 || json.front() != '"') return out;
  for (size_t i = 1; i + 1 < json.size(); ++i) {
    if (json[i] != '\\') {
      out += json[i];
      continue;
    }
    char c = json[++i];
    if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'u') {
      out += static_cast<char>(std::stoi(json.substr(i + 1, 4), nullptr, 16));  // ASCII only in these logs
      i += 4;
    } else out += c;
  }
  return out;
}

// Each test starts the test program on the shipped page and drives it.
class ShippedPage : public ::testing::Test {
protected:
  // Starts the program and waits for its window and its page.
  void start(Launch launch) {
    app_.emplace(home_, launch);
    auto window = app_->wait_for_window();
    ASSERT_TRUE(window);
    window_ = *window;
    page_.emplace(*app_, window_);
    ASSERT_TRUE(page_->loaded()) << app_->trace();
  }

  // The test program with the webcam and the loopback device of the fake layer.
  void start_on_fake_devices() {
    devices_.emplace(home_.root());
    ASSERT_TRUE(devices_->ready());
    Launch launch(test_program());
    launch.environment = devices_->environment();
    start(launch);
  }

  TempHome home_;
  std::optional<FakeDevices> devices_;  // outlives the program that uses them
  std::optional<RunningApp> app_;
  unsigned long window_ = 0;
  std::optional<Page> page_;
};

TEST_F(ShippedPage, ExportSavesTheLinesShownInTheDebugLogUnderTheDaysName) {
  REQUIRE_DISPLAY();
  ASSERT_NO_FATAL_FAILURE(start({test_program()}));
  Page& page = *page_;
  ASSERT_TRUE(page.click("button('Advanced')")) << page.last_error();
  const std::string card = "document.querySelector('[data-testid=debug-log-card]')";
  ASSERT_TRUE(page.click("(" + card + " && button('Show', " + card + "))")) << page.last_error();
  ASSERT_TRUE(page.wait_for(card + ".querySelector('textarea')?.value.includes('Quorvelle application started')"))
      << page.last_error();
  ASSERT_TRUE(page.eval("console.log('a line', 42, null); console.warn('a warning'); return true;"));
  ASSERT_TRUE(page.wait_for(card + ".querySelector('textarea').value.includes('WARN: a warning')"))
      << page.last_error();
  auto shown = [&] {
    return json_string(page.eval("return " + card + ".querySelector('textarea').value;").value_or(""));
  };
  std::string before = shown();
  ASSERT_TRUE(page.click("(" + card + " && button('Export', " + card + "))")) << page.last_error();

  EXPECT_TRUE(wait_until([&] { return saved_log_export(home_) == before; })) << "saved:\n"
                                                                             << saved_log_export(home_) << "\nshown:\n"
                                                                             << before << "\n"
                                                                             << app_->trace();
  for (const char* line :
       {"] Quorvelle application started - logging enabled\n", "] LOG: a line 42 \n", "] WARN: a warning"})
    EXPECT_NE(before.find(line), std::string::npos) << line << " not in\n" << before;
  EXPECT_EQ(shown(), before) << "the log changed meanwhile; the comparison proves nothing";
}

// The shipped page carries the reserved placeholder ad site (no site is
// configured for the tests), which the page never asks for: a popup that is
// due opens nothing in the desktop's browser. The page's tests cover a
// configured site's popup.
TEST_F(ShippedPage, APopupDueWithThePlaceholderAdSiteReachesNoBrowser) {
  REQUIRE_DISPLAY();
  fs::path opened = install_stub_browser(home_);
  // A first start leaves the time of the last popup and the language in the
  // page's storage, which the next start, of the shipped program, reads.
  ASSERT_NO_FATAL_FAILURE(start({test_program()}));
  // An hour before now, less 10 s: the next popup is due in 10 s.
  EXPECT_EQ(page_->eval("await until(() => document.querySelector('[data-testid=ad-banner]'), 20000);\n"
                        "localStorage.setItem('quorvelle.lastAdPopupShown', String(Date.now() - 3600000 + 10000));\n"
                        "localStorage.setItem('quorvelle-lang', 'pt-BR');\n"
                        "return localStorage.getItem('quorvelle-lang');"),
            "\"pt-BR\"")
      << page_->last_error();
  ASSERT_TRUE(request_close(window_));
  ASSERT_TRUE(app_->wait_for_exit()) << "still running after the close";
  page_.reset();

  app_.emplace(home_, Launch(shell_program()));
  // The popup would be due 10 s after the start. Nothing shows that the page
  // has chosen not to open it, so the check counts from its window, by the clock.
  ASSERT_TRUE(app_->wait_for_window());
  std::this_thread::sleep_for(20s);
  EXPECT_EQ(read_whole_file(opened), "") << "the placeholder site reached the browser";
}

TEST_F(ShippedPage, TheBannersDismissButtonSitsInTheEndCornerInEitherDirection) {
  REQUIRE_DISPLAY();
  ASSERT_NO_FATAL_FAILURE(start({test_program()}));
  Page& page = *page_;
  struct Case {
    const char* language;
    const char* direction;
    bool at_left;
  };
  const std::string dismiss = "document.querySelector('[data-testid=ad-banner] button')";
  for (const Case& c : {Case{"en", "ltr", false}, Case{"ar", "rtl", true}}) {
    SCOPED_TRACE(c.language);
    // Dismissed lasts for the page's life: a reload brings the banner back.
    ASSERT_TRUE(page.eval(std::string("localStorage.setItem('quorvelle-lang', '") + c.language + "'); return true;"));
    ASSERT_TRUE(page.reload());
    ASSERT_TRUE(page.wait_for(std::string("document.documentElement.dir === '") + c.direction + "' && " + dismiss))
        << page.last_error();
    // Gaps between the button and the banner's left and right edges.
    auto gaps = page.eval("const b = " + dismiss +
                          ".getBoundingClientRect();\n"
                          "const strip = document.querySelector('[data-testid=ad-banner]').getBoundingClientRect();\n"
                          "return [Math.round(b.left - strip.left), Math.round(strip.right - b.right)];");
    int left = -1, right = -1;
    ASSERT_TRUE(gaps && std::sscanf(gaps->c_str(), "[%d,%d]", &left, &right) == 2) << page.last_error();
    int near = c.at_left ? left : right, far = c.at_left ? right : left;
    EXPECT_LT(near, 16) << *gaps;
    EXPECT_GT(far, 400) << *gaps;
    // The pointer lands on it where the page says it is.
    ASSERT_TRUE(page.click(dismiss)) << page.last_error();
    EXPECT_TRUE(page.wait_for("!document.querySelector('[data-testid=ad-banner]')", 5000)) << page.last_error();
  }
}

TEST_F(ShippedPage, TheReviewStepPlaysTheRecordingJustMade) {
  REQUIRE_DISPLAY();
  ASSERT_NO_FATAL_FAILURE(start_on_fake_devices());
  Page& page = *page_;

  ASSERT_TRUE(page.click("button('Start camera')")) << page.last_error();
  ASSERT_TRUE(page.wait_for("document.querySelector('img[alt=\"Live camera\"]')")) << page.last_error();
  ASSERT_TRUE(page.click("button('Next: Record')")) << page.last_error();
  ASSERT_TRUE(page.click("button('Start recording')")) << page.last_error();
  ASSERT_TRUE(page.wait_for("document.body.textContent.includes('REC 0:02')")) << page.last_error();
  ASSERT_TRUE(page.click("button('Stop recording')")) << page.last_error();
  // Played time summed over samples, so the player's loop back to the start
  // does not hide it.
  auto played = page.eval(R"(
const video = await until(() => document.querySelector('video[data-testid=review-player]'), 20000);
if (!video) return 'no player';
let total = 0, last = video.currentTime;
await until(() => {
  const now = video.currentTime;
  if (now > last && now - last < 1) total += now - last;
  last = now;
  return total >= 0.5;
}, 15000);
return [video.videoWidth, video.videoHeight, total >= 0.5];)",
                          60s);
  EXPECT_EQ(played, "[640,480,true]") << page.last_error() << "\n" << app_->trace();
}

// A solid-colour clip of 2 s as standard Base64, for the page's file input.
std::string colour_clip_base64(const fs::path& folder, const std::string& colour) {
  fs::path clip = folder / (colour + ".mp4");
  EXPECT_TRUE(test_support::made(test_support::make_clip(
      clip, {.source = "color=c=" + colour, .duration = "2", .options = {"-pix_fmt", "yuv420p"}})));
  return capture("base64 -w0 " + clip.string());
}

// Chooses a clip the way the file chooser hands one to the page.
std::string choose_clip_script(const std::string& name, const std::string& base64) {
  return "const bytes = Uint8Array.from(atob('" + base64 +
         "'), (c) => c.charCodeAt(0));\n"
         "const files = new DataTransfer();\n"
         "files.items.add(new File([bytes], '" +
         name +
         "', { type: 'video/mp4' }));\n"
         "const input = document.getElementById('video-file-input');\n"
         "input.files = files.files;\n"
         "input.dispatchEvent(new Event('change', { bubbles: true }));\n"
         "return true;";
}

// A centre colour as "(r,g,b)", for the failure messages.
std::string colour_text(fake_v4l2::Rgb c) {
  return "(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + ")";
}

struct LeftRunning {
  const char* name;
  const char* stopped;  // the words of the window's trace
};

// The page's web process ends while something runs for it: the window loads
// the page again, and the new page finds nothing running that it did not
// start. The meeting sees neither the webcam nor the old clip after that:
// the new clip's pictures alone reach the device.
class ReloadedPage : public ShippedPage, public ::testing::WithParamInterface<LeftRunning> {
protected:
  size_t loads() const {
    std::istringstream lines(app_->trace());
    size_t count = 0;
    for (std::string line; std::getline(lines, line);) count += line.starts_with("loaded quorvelle://");
    return count;
  }
};

TEST_P(ReloadedPage, FindsNothingRunningAndTheNextClipPlaysAlone) {
  REQUIRE_DISPLAY();
  const LeftRunning& left = GetParam();
  ASSERT_NO_FATAL_FAILURE(start_on_fake_devices());
  Page& page = *page_;
  std::string red = colour_clip_base64(home_.root(), "red");
  std::string blue = colour_clip_base64(home_.root(), "blue");
  ASSERT_FALSE(red.empty() || blue.empty());

  std::string what = left.name;
  if (what == "loop") {
    ASSERT_TRUE(page.eval(choose_clip_script("red.mp4", red))) << page.last_error();
    ASSERT_TRUE(wait_until([&] { return devices_->shown().size() > 0; }));
    ASSERT_TRUE(wait_until([&] {
      auto shown = devices_->shown();
      return !shown.empty() && shown.back().centre.near({255, 0, 0});
    })) << "the red clip never reached the device";
  } else {
    ASSERT_TRUE(page.click("button('Start camera')")) << page.last_error();
    ASSERT_TRUE(page.wait_for("document.querySelector('img[alt=\"Live camera\"]')")) << page.last_error();
    if (what == "recording") {
      ASSERT_TRUE(page.click("button('Next: Record')")) << page.last_error();
      ASSERT_TRUE(page.click("button('Start recording')")) << page.last_error();
      ASSERT_TRUE(page.wait_for("document.body.textContent.includes('REC 0:01')")) << page.last_error();
    }
    std::uint64_t before = devices_->frames();
    ASSERT_TRUE(wait_until([&] { return devices_->frames() > before + 10; })) << "no webcam pictures at the device";
  }

  size_t loaded = loads();
  auto web_process = wait_for_web_process(*app_);
  ASSERT_TRUE(web_process);
  ASSERT_EQ(::kill(*web_process, SIGKILL), 0);
  ASSERT_TRUE(app_->wait_for_trace(std::string("page-reset ") + left.stopped)) << app_->trace();
  ASSERT_TRUE(wait_until([&] { return loads() > loaded; })) << app_->trace();
  std::size_t after_reset = devices_->shown().size();

  // The new page says once what was stopped, and shows nothing running.
  ASSERT_TRUE(page.wait_for("document.body.textContent.includes('The page was loaded again')")) << page.last_error();
  EXPECT_EQ(page.eval("return [!!document.querySelector('img[alt=\"Live camera\"]'),"
                      " document.body.textContent.includes('REC '),"
                      " /Loop \\d/.test(document.body.textContent)];"),
            "[false,false,false]");

  ASSERT_TRUE(page.eval(choose_clip_script("blue.mp4", blue))) << page.last_error();
  ASSERT_TRUE(wait_until([&] {
    auto shown = devices_->shown();
    return shown.size() > after_reset + 60 && shown.back().centre.near({0, 0, 255});
  })) << "the blue clip never reached the device";
  // Every picture since the reload is one of the blue clip's: blue at its
  // centre, and no more distinct pictures than the clip has frames.
  auto shown = devices_->shown();
  std::set<std::uint64_t> pictures;
  std::size_t not_blue = 0;
  for (std::size_t i = after_reset; i < shown.size(); ++i) {
    pictures.insert(shown[i].checksum);
    not_blue += !shown[i].centre.near({0, 0, 255});
  }
  std::string centres;
  for (std::size_t i = after_reset; i < shown.size() && i < after_reset + 5; ++i)
    centres += colour_text(shown[i].centre);
  EXPECT_EQ(not_blue, 0u) << "of " << shown.size() - after_reset << " pictures since the reload " << centres
                          << app_->trace();
  EXPECT_LE(pictures.size(), 60u) << "distinct pictures since the reload";
}

INSTANTIATE_TEST_SUITE_P(WhileRunning, ReloadedPage,
                         ::testing::Values(LeftRunning{"preview", "camera"},
                                           LeftRunning{"recording", "camera recording"}, LeftRunning{"loop", "loop"}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace shell_test
