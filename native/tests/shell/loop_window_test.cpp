// The shipped program under the test display, driven by pointer and keys the
// way a person would: pick a video file in the file chooser and watch its
// frames reach the virtual camera.

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include <gtest/gtest.h>

#include "app_harness.hpp"
#include "fake_devices.hpp"

namespace shell_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The rows of the first step's button in a screenshot of the window: its
// bright violet fill in a column of the right-hand card. Empty until it is
// drawn and enabled, which it is once the page has listed the webcam.
std::optional<std::pair<int, int>> hero_button_rows(unsigned long window, const fs::path& file) {
  capture("import -window " + std::to_string(window) + " " + file.string() + " 2>/dev/null");
  std::istringstream pixels(capture("convert " + file.string() + " -crop 1x760+850+0 -depth 8 txt:- 2>/dev/null"));
  std::optional<std::pair<int, int>> rows;
  for (std::string line; std::getline(pixels, line);) {
    int x, y, r, g, b;
    if (std::sscanf(line.c_str(), "%d,%d: (%d,%d,%d", &x, &y, &r, &g, &b) != 5) continue;
    if (r < 150 || b < 200 || b - g < 100) continue;
    if (!rows) rows.emplace(y, y);
    rows->second = y;
  }
  return rows;
}

// Waits for the page to be laid out, then clicks the link that opens the file
// chooser; the chooser's window, or nullopt.
std::optional<unsigned long> open_file_chooser(RunningApp& app, unsigned long window, const fs::path& shot) {
  // The page is laid out once the button stands still in two screenshots.
  std::optional<std::pair<int, int>> button, previous;
  if (!wait_until([&] {
        previous = std::exchange(button, hero_button_rows(window, shot));
        return button && button == previous;
      }))
    return std::nullopt;
  // The link "Already have a clip? Loop an existing video instead" sits right
  // under that button.
  capture("xdotool mousemove --window " + std::to_string(window) + " 984 " + std::to_string(button->second + 36) +
          " click 1");
  return app.wait_for_window_besides(window);
}

// The shipped program on the fake devices, its file chooser opened.
class LoopWindow : public ::testing::Test {
protected:
  void SetUp() override {
    REQUIRE_DISPLAY();
    ASSERT_TRUE(devices.ready());
    Launch launch(shell_program());
    launch.environment = devices.environment();
    app.emplace(home, launch);
    auto shown = app->wait_for_window();
    ASSERT_TRUE(shown);
    window = *shown;
    chooser = open_file_chooser(*app, window, home.root() / "shot.png");
  }

  // Asks the main window to close, the way a window manager does.
  void expect_close_ends_the_program() {
    ASSERT_TRUE(request_close(window));
    auto status = app->wait_for_exit();
    ASSERT_TRUE(status) << "still running after the close";
    EXPECT_EQ(status->describe(), "exit status: 0");
  }

  TempHome home;
  FakeDevices devices{home.root()};
  std::optional<RunningApp> app;
  unsigned long window = 0;
  std::optional<unsigned long> chooser;
};

TEST_F(LoopWindow, AFileChosenInTheFileChooserLoopsIntoTheVirtualCamera) {
  fs::path clip = home.root() / "clip.mp4";
  ASSERT_TRUE(test_support::made(
      test_support::make_clip(clip, {.source = "testsrc", .duration = "3", .options = {"-pix_fmt", "yuv420p"}})));
  ASSERT_TRUE(chooser) << "no file chooser";
  std::string chooser_id = std::to_string(*chooser);
  capture("xdotool windowfocus --sync " + chooser_id + " key --delay 50 ctrl+l");
  capture("xdotool type --delay 10 '" + clip.string() + "'");
  // The chooser takes Return only once it has looked the typed path up, so
  // Return is sent to it, and only to it, until it closes.
  auto chooser_open = [&] {
    std::istringstream ids(capture("xdotool search --onlyvisible --pid " + std::to_string(app->pid())));
    for (std::string shown; ids >> shown;)
      if (shown == chooser_id) return true;
    return false;
  };
  ASSERT_TRUE(wait_until([&] {
    if (!chooser_open()) return true;
    capture("xdotool key --window " + chooser_id + " Return 2>/dev/null");
    std::this_thread::sleep_for(400ms);
    return !chooser_open();
  })) << "the chooser stays open";

  uint64_t before = devices.frames();
  EXPECT_TRUE(wait_until([&] { return devices.frames() >= before + 15; }))
      << devices.frames() - before << " frames at the loopback device";
  EXPECT_EQ(devices.format().rfind("1920x1080 RGB3", 0), 0u) << devices.format();

  expect_close_ends_the_program();
}

// The chooser is modal: the toolkit would hand the main window's close
// request to nobody while it is open.
TEST_F(LoopWindow, ClosingTheWindowWhileTheFileChooserIsOpenEndsTheProgram) {
  ASSERT_TRUE(chooser) << "no file chooser";
  expect_close_ends_the_program();
}

}  // namespace
}  // namespace shell_test
